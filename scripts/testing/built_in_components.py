#!/usr/bin/env python3
"""The third-party components built into a program: the Debian packages whose static archives its
link line names, and those whose headers its objects include while the package has no shared
library (header-only libraries). Checked against the licence list, which must name
each one.

A target ending in ".wasm" is a WebAssembly module the program embeds: what its own compiler
links into it (wasi-libc, libc++, libc++abi) and the headers it compiles are counted the same way.

Usage: built_in_components.py BUILD_DIR LICENCE_LIST TARGET...
Prints one line per package, "listed" or "MISSING", and exits 1 when one is missing.
"""
import json
import os
import re
import shlex
import subprocess
import sys

# The toolchain's own runtime comes with the compiler's exception and is no component of ours.
# So are clang's own headers and builtins library for WebAssembly, under the same kind of exception.
TOOLCHAIN = re.compile(
    r"^(libc6-dev|linux-libc-dev|libstdc\+\+-\d+-dev|libgcc-\d+-dev|libc-dev-bin|gcc-\d+.*|g\+\+-\d+.*|libcrypt-dev"
    r"|libclang-rt-\d+-dev-wasm32|libclang-common-\d+-dev)$"
)


def run(*args: str) -> str:
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Packages:
    """Which installed Debian package holds a file, and the files of a package, from dpkg's lists."""

    def __init__(self) -> None:
        self.by_file: dict[str, str] = {}
        self.files: dict[str, list[str]] = {}
        info = "/var/lib/dpkg/info"
        for name in os.listdir(info):
            if not name.endswith(".list"):
                continue
            pkg = name[: -len(".list")].split(":", 1)[0]
            with open(os.path.join(info, name), encoding="utf-8", errors="replace") as f:
                paths = [line.rstrip("\n") for line in f]
            self.files[pkg] = paths
            for path in paths:
                self.by_file.setdefault(path, pkg)

    def owner(self, path: str) -> str | None:
        if path in self.by_file:
            return self.by_file[path]
        real = os.path.realpath(path)
        if real in self.by_file:
            return self.by_file[real]
        # /lib is /usr/lib on a merged system: dpkg may list either.
        for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/")):
            for p in (path, real):
                if p.startswith(a) and b + p[len(a):] in self.by_file:
                    return self.by_file[b + p[len(a):]]
        return None


def static_archives(build: str, target: str) -> list[str]:
    commands = run("ninja", "-C", build, "-t", "commands", target).strip().splitlines()
    link = commands[-1] if commands else ""
    build_real = os.path.realpath(build)
    archives = []
    for token in shlex.split(link):
        if token.endswith(".a") and os.path.isabs(token) and not os.path.realpath(token).startswith(build_real):
            archives.append(token)
        elif token.startswith("-l:") and token.endswith(".a"):
            archives.append(token[3:])
    return archives


def included_headers(build: str, target: str) -> set[str]:
    inputs = run("ninja", "-C", build, "-t", "inputs", target).split()
    objects = [i for i in inputs if i.endswith(".o")]
    if not objects:
        raise SystemExit(f"built_in_components: {target} has no objects in {build}: is it built?")
    headers: set[str] = set()
    for chunk in range(0, len(objects), 200):
        out = run("ninja", "-C", build, "-t", "deps", *objects[chunk : chunk + 200])
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("/usr/include/") or line.startswith("/usr/lib/"):
                headers.add(line)
    return headers


def guest_command(build: str, target: str) -> tuple[str, list[str]]:
    """The folder and the words of the compiler command that makes a guest module."""
    commands = run("ninja", "-C", build, "-t", "commands", target).strip().splitlines()
    last = commands[-1] if commands else ""
    cwd = build
    m = re.match(r"^cd (\S+) && (.*)$", last)
    if m:
        cwd, last = m.group(1), m.group(2)
    words = shlex.split(last)
    if not words or "--target=wasm32-wasi" not in words:
        raise SystemExit(f"built_in_components: no wasm32-wasi compiler command makes {target}")
    return cwd, words


def guest_archives(build: str, target: str) -> list[str]:
    """The archives and objects the module's linker takes, from the compiler's own plan (-###)."""
    cwd, words = guest_command(build, target)
    plan = subprocess.run([*words, "-###"], cwd=cwd, check=True, capture_output=True, text=True).stderr
    link = next((line for line in plan.splitlines() if "wasm-ld" in line), None)
    if link is None:
        raise SystemExit(f"built_in_components: the compiler names no linker for {target}")
    tokens = shlex.split(link)
    dirs = [t[2:] for t in tokens if t.startswith("-L")]
    found = []
    for token in tokens[1:]:
        if token.startswith("-l"):
            lib = next((os.path.join(d, f"lib{token[2:]}.a") for d in dirs if os.path.exists(os.path.join(d, f"lib{token[2:]}.a"))), None)
            if lib is None:
                raise SystemExit(f"built_in_components: {token} of {target} is found in none of {dirs}")
            found.append(lib)
        elif os.path.isabs(token) and (token.endswith(".a") or token.endswith(".o")) and not token.startswith("/tmp/"):
            found.append(token)
    return found


def guest_headers(build: str, target: str) -> set[str]:
    """The system headers the module's source includes, from the compiler's dependency list (-M)."""
    cwd, words = guest_command(build, target)
    args = []
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w == "-o":
            skip = True
            continue
        args.append(w)
    deps = subprocess.run([*args, "-M"], cwd=cwd, check=True, capture_output=True, text=True).stdout
    # The module's include folder links to the JSON library's headers: followed to where they live.
    paths = {os.path.realpath(os.path.join(cwd, w)) for w in deps.replace("\\\n", " ").split()[1:]}
    return {p for p in paths if p.startswith("/usr/include/") or p.startswith("/usr/lib/")}


def loaded_libraries(binary: str) -> set[str]:
    return {os.path.realpath(m.group(1)) for m in re.finditer(r"=>\s+(/\S+)", run("ldd", binary))}


def main() -> int:
    build, listing, targets = sys.argv[1], sys.argv[2], sys.argv[3:]
    packages = Packages()
    built_in: dict[str, str] = {}
    for target in targets:
        if target.endswith(".wasm"):
            for archive in guest_archives(build, target):
                pkg = packages.owner(archive)
                if pkg and not TOOLCHAIN.match(pkg):
                    built_in.setdefault(pkg, f"linked into {target}: {archive}")
            for pkg in sorted({p for h in guest_headers(build, target) if (p := packages.owner(h))}):
                if not TOOLCHAIN.match(pkg):
                    built_in.setdefault(pkg, f"headers compiled into {target}")
            continue
        binary = os.path.join(build, target)
        for archive in static_archives(build, target):
            pkg = packages.owner(archive)
            if pkg and not TOOLCHAIN.match(pkg):
                built_in.setdefault(pkg, f"static archive {archive}")
        loaded = loaded_libraries(binary)
        loaded_packages = {p for lib in loaded if (p := packages.owner(lib))}
        for pkg in sorted({p for h in included_headers(build, target) if (p := packages.owner(h))}):
            if TOOLCHAIN.match(pkg) or pkg in built_in or pkg in loaded_packages:
                continue
            shared = [f for f in packages.files.get(pkg, []) if re.search(r"\.so(\.\d+)*$", f)]
            # The headers of a shared library are its interface: its code stays in the library.
            if shared:
                continue
            built_in.setdefault(pkg, "headers compiled in")
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    listed = {e["debian"] for e in entries if e.get("debian")}
    missing = 0
    for pkg, why in sorted(built_in.items()):
        state = "listed" if pkg in listed else "MISSING"
        missing += state == "MISSING"
        print(f"{state} {pkg} ({why})")
    for e in entries:
        if e.get("debian") and not e.get("text"):
            print(f"NO TEXT {e['debian']}")
            missing += 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
