"""The program's web process, found among the processes by its name and parent."""
import os


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def web_process_of(pid):
    """The program's web process (a child of its own), or None."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as comm:
                    if comm.read().strip() == "WebKitWebProces" and parent_of(int(entry)) == pid:
                        return int(entry)
            except OSError:  # gone while we looked
                continue
    return None
