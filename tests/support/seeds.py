"""The one random source of a test that draws moments or delays: its seed comes from
VORNA_TEST_SEED when that is set, else a fresh one, and is printed either way, so that a failing
run can be replayed with the same draws."""
import os
import random
import sys

SEED_VARIABLE = "VORNA_TEST_SEED"


def seeded_random(name):
    """A `random.Random` for the test `name`, its seed written to standard error."""
    given = os.environ.get(SEED_VARIABLE, "").strip()
    try:
        seed = int(given, 0) if given else random.SystemRandom().getrandbits(32)
    except ValueError:
        raise SystemExit(f"{SEED_VARIABLE} must be a whole number, not {given!r}") from None
    sys.stderr.write(f"{name}: seed {seed} (replay with {SEED_VARIABLE}={seed})\n")
    return random.Random(seed)
