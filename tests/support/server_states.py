"""States with many servers, made from a stored state: its first server copied as often as
asked, each copy changed where it must differ."""
import copy
import json


def state_with_servers(template_path, count, fields):
    """The state in `template_path` holding `count` copies of its first server, copy `i`
    updated with `fields(i)`; no subscriptions, sessions or active server, the tour done and
    motion off."""
    with open(template_path) as text:
        state = json.load(text)
    template = state["servers"][0]
    servers = []
    for i in range(count):
        one = copy.deepcopy(template)
        one.update(fields(i))
        servers.append(one)
    state.update(servers=servers, subscriptions=[], sessions=[], active_server_id=None, onboarding_completed=True)
    state["settings"]["animation"] = "none"
    return state
