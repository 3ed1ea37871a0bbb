# The state file and the device information: the machine id is turned into an app-specific
# id through libsystemd, so the raw id never leaves the machine.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
set(VORNA_MODEL_SYSTEM_DEPS PkgConfig::SYSTEMD)
