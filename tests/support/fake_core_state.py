"""A stored state whose one server is the golden state's custom configuration, which the fake
core, started as sing-box, takes its orders from (carried in its outbound's "headers", which the merge
keeps whole)."""
import json
import os

GOLDEN_STATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "model", "state_golden.json")
SERVER_ID = "5b0c6a1e-2f4d-4e8a-9c3b-7d1e2f3a4b5c"
SERVER_NAME = "Fake core"


def fake_core_state(socks_port, http_port, fake):
    with open(GOLDEN_STATE) as text:
        state = json.load(text)
    server = next(server for server in state["servers"] if server["protocol"] == "custom")
    server.update(id=SERVER_ID, name=SERVER_NAME,
                  json_config=json.dumps({"outbounds": [{"type": "direct", "headers": {"fake": fake}}]}))
    state.update(servers=[server], subscriptions=[], sessions=[], active_server_id=None, selected_core="singbox",
                 onboarding_completed=True)
    state["settings"].update(socks_port=socks_port, http_port=http_port, vpn_mode="proxy", auto_connect=False,
                             auto_reconnect=False, language="en")
    return state
