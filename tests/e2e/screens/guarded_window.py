"""One start of the program in its window, on a throw-away home holding a given state, whose
outside requests go to a refusing proxy on loopback (OutsideGuard)."""
from outside_guard import OutsideGuard
from program_home import ProgramHome, open_window


class GuardedWindow:
    def __init__(self, binary, state, prefix, env=None, core=None, log=None):
        """`core` is installed as sing-box in the data folder when given; `env` adds variables;
        `log` keeps what the program and its web process write."""
        self.home = ProgramHome(prefix=prefix)
        self.home.write_state(state)
        if core:
            self.home.install_core("sing-box", core)
        self.guard = OutsideGuard()
        self.guard.route(self.home)
        self.home.env.update(env or {})
        self.home.apply()
        try:
            self.driver = open_window(binary, log=log)
        except Exception:
            self.guard.close()
            self.home.cleanup()
            raise

    def close(self):
        self.driver.close()
        self.guard.close()
        self.home.cleanup()
