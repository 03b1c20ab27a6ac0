#!/usr/bin/python3
"""What a screen reader finds in Tertul, read over AT-SPI.

Run by tests/support/with_atspi.sh, which gives it an X display, a session
bus and the accessibility bus of its own. It starts the stand-in service
(quiet) and the client, finds the client's windows in the accessibility tree
and checks the names of the main window's controls; then logs in as a
registered user from the keyboard, joins a channel and says something there,
and checks that the line the service sends back is readable through the
transcript's text interface (and was announced as inserted text), that the
caret is at its end, that the channel window's controls are named and that
the user list says the user's type.

    atspi_client.py <tertul> <tertul-server> [artefact dir]

The display is saved in the artefact folder as atspi-channel.png once the
line has been read, or as atspi-timeout.png when a step times out.

Every wait is bounded; exits 77 (skipped) when pyatspi or xdotool is missing.
"""
import os
import re
import subprocess
import sys
import time


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi
except Exception as error:  # noqa: BLE001 - any import problem means the same
    skip("pyatspi cannot be loaded (%s); install the Debian package python3-pyatspi" % error)

if subprocess.run(["sh", "-c", "command -v xdotool"], stdout=subprocess.DEVNULL).returncode != 0:
    skip("xdotool is missing; install the Debian package xdotool")

CLIENT, SERVER = sys.argv[1], sys.argv[2]
ARTEFACTS = sys.argv[3] if len(sys.argv) > 3 else None
NICK, PASS = "Tertuliano", "cafeconleche"
SAID = "Hola desde la prueba de accesibilidad"
LINE = NICK + ": " + SAID
STEP_SECONDS = 30  # the longest any one step may take

failures = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what)
    if not ok:
        failures.append(what)


def pump():
    """Lets AT-SPI events arrive."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def picture(name):
    if ARTEFACTS:
        os.makedirs(ARTEFACTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(ARTEFACTS, name)],
                       stderr=subprocess.DEVNULL, timeout=20)


def wait_for(what, probe, seconds=STEP_SECONDS):
    """Runs probe until it gives something true; stops the test on time out."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            found = probe()
        except GLib.Error:
            found = None  # an object went away while being read: try again
        if found:
            return found
        if time.monotonic() > deadline:
            picture("atspi-timeout.png")
            raise SystemExit("FAILED  timed out waiting for " + what)
        time.sleep(0.1)


def nodes(root, limit=20000):
    """Every object under root, breadth first, at most limit of them."""
    queue, seen = [root], 0
    while queue and seen < limit:
        node = queue.pop(0)
        seen += 1
        yield node
        try:
            queue.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount)) if c is not None)
        except GLib.Error:
            pass


def labels(node):
    """The names of the labels that name node."""
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def find(root, role, name):
    """The first object of that role named name, or, for a box (which Qt
    names after its text), labelled name."""
    for node in nodes(root):
        try:
            if node.getRoleName() != role:
                continue
            if node.name == name or (role == "combo box" and name in labels(node)):
                return node
        except GLib.Error:
            pass
    return None


def enabled(node):
    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


def client_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Tertul":
            return app
    return None


def x_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^Tertul 0\.27i$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def keys(window, *names):
    # Without a window manager nothing gives the window the keyboard: focus
    # it before every step.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL, timeout=10)
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(names), timeout=20)


def typed(window, text):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL, timeout=10)
    subprocess.run(["xdotool", "type", "--delay", "30", text], timeout=30)


def main():
    Atspi.set_timeout(5000, 10000)  # no call on the client blocks for long
    inserted = []

    def on_insert(event):
        try:
            inserted.append((event.source.name, event.detail1, event.any_data))
        except GLib.Error:
            pass

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")

    server = subprocess.Popen([SERVER, "--quiet", "--http-port", "0", "--chat-port", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    client = None
    try:
        first = server.stdout.readline()
        match = re.search(r"web pages at http://([^/]+)/", first)
        if not match:
            raise SystemExit("FAILED  tertul-server did not start: " + first)
        env = dict(os.environ, TERTUL_DEFAULT_WEB_HOST=match.group(1), LC_ALL="C.UTF-8")
        client = subprocess.Popen([CLIENT], env=env)

        app = wait_for("the client on the accessibility bus", client_app)
        frame = wait_for("the main window", lambda: find(app, "frame", "Tertul 0.27i"))
        for role, name in [("text", "Apodo"), ("push button", "Conectar"), ("combo box", "Categoría"),
                           ("combo box", "Canal"), ("push button", "Entrar"), ("text", "Buscar usuario"),
                           ("push button", "Buscar")]:
            node = find(frame, role, name)
            check(node is not None, "main window: %s named %r" % (role, name))
            if node is not None:
                check(node.description != "", "main window: %r has a description" % name)

        window = wait_for("the main window on the display", x_window)
        typed(window, NICK + ":" + PASS)
        keys(window, "Return")  # connects; the category list opens once it is complete
        categories = find(frame, "combo box", "Categoría")
        wait_for("the categories", lambda: enabled(categories))
        time.sleep(1)
        keys(window, "Down", "Return")  # the first category
        channels = find(frame, "combo box", "Canal")
        wait_for("the channels", lambda: enabled(channels) and enabled(find(frame, "push button", "Entrar")))
        time.sleep(1)
        keys(window, "Down", "Return")  # its first channel: joins it

        transcript = wait_for("a channel window", lambda: find(frame, "text", "Conversación"))
        check(find(frame, "text", "Texto para enviar") is not None, "channel window: the input is named")
        users = find(frame, "list", "Usuarios del canal")
        check(users is not None, "channel window: the user list is named")
        text = transcript.queryText()
        wait_for("the topic line", lambda: "# Topic:" in text.getText(0, -1))

        typed(window, SAID)  # the new window's input has the focus
        keys(window, "Return")
        wait_for("the line sent back by the service", lambda: LINE in text.getText(0, -1))
        count = text.characterCount
        picture("atspi-channel.png")
        check(text.getText(0, -1).endswith(LINE), "transcript: the line is the last one")
        last, start, end = text.getTextAtOffset(count, pyatspi.TEXT_BOUNDARY_LINE_START)
        check(last == LINE and end == count and start == count - len(LINE),
              "transcript: the last line read by line boundary (%r [%d, %d))" % (last, start, end))
        check(text.caretOffset == count, "transcript: the caret is at the end (%d of %d)" % (text.caretOffset, count))
        wait_for("the line's announcement", lambda: any(LINE in data for _, _, data in inserted), seconds=10)
        told = [(name, at, data) for name, at, data in inserted if LINE in data]
        check(told[0][0] == "Conversación" and told[0][1] + len(told[0][2]) == count,
              "transcript: the line was announced as inserted at the end (%r)" % (told[0],))

        if users is not None:
            entry = wait_for("the user's own entry",
                             lambda: find(users, "list item", NICK + ", registrado"), seconds=10)
            check(entry is not None, "user list: the entry says the user's type")
    finally:
        for process in (client, server):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
