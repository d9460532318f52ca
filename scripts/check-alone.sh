#!/usr/bin/env bash
# Compiles every source of a built tree alone (syntax only), as if no unit combined it with others:
# a source that builds only beside another of its unit (an include or a helper it takes from it)
# fails here, and so does any warning a source gives alone.
#   scripts/check-alone.sh [--after-clean-build] [--also-first-in DIR]... [BUILD_DIR] [REGEX]
# BUILD_DIR: a unit build, built first (its generated headers are used), build-asan/ by default;
# REGEX: the sources to check, by their path from the repository's root (all by default).
# --after-clean-build: BUILD_DIR was just built from nothing and printed no warning, so the sources
#   that build compiled with nothing before them (the first of each unit, and those it compiles on
#   their own) were already compiled alone there, with the same warnings, and are not compiled
#   again. The one warning the units silence (-Wsubobject-linkage) fires alone only for a type of an
#   anonymous namespace in a header, and no header of the project has one; where one does, every
#   source is checked. (GCC's few warnings for a main file only are for directives that no source
#   has; a first source that has one is checked too.)
# --also-first-in DIR: another build of the same sources, also just built from nothing without a
#   warning, whose units start at other sources (cmake/Unity.cmake, TERRAVOX_UNITY_ROTATE): the
#   sources it compiled with nothing before them (their unit's object is there) are not compiled
#   again either. Its compiler may differ from BUILD_DIR's: whether a source builds without the
#   others of its unit does not depend on it (the same standard library and Qt headers), and
#   BUILD_DIR's compiler printed its warnings on each source's code in its own units.
# Fails naming each source that does not build alone or warns; CHECK_JOBS compilers at once.
set -euo pipefail
cd "$(dirname "$0")/.."
after_clean=0
also=()
while [ $# -gt 0 ]; do
  case $1 in
    --after-clean-build) after_clean=1; shift ;;
    --also-first-in) also+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
dir=${1:-build-asan}
filter=${2:-.}
python3 - "$dir" "$filter" "$after_clean" "${also[@]}" <<'PY' | xargs -0 -P "${CHECK_JOBS:-$(scripts/jobs.sh 512)}" -n 1 bash -c 'out=$(eval "$0" 2>&1) || { printf "%s\n" "$out"; exit 1; }; [ -z "$out" ] || { printf "%s\n" "$out"; exit 1; }'
import json, os, re, shlex, sys
build, pattern, after_clean, also = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3] == "1", sys.argv[4:]
root = os.getcwd()
seen = set()
if after_clean or also:
    # A header of the project with an anonymous namespace: -Wsubobject-linkage may fire alone only.
    anonymous = re.compile(r"\bnamespace\s*\{")
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for f in files:
            if f.endswith((".h", ".hpp", ".hxx")) and anonymous.search(open(os.path.join(top, f), errors="replace").read()):
                after_clean, also = False, []

def args_of(entry):
    return shlex.split(entry["command"]) if "command" in entry else entry["arguments"]

def unit_sources(source):
    return re.findall(r'^#include "([^"]+)"', open(source).read(), re.M)

def main_file_only(source):
    # GCC's warnings for a main file only (#pragma once, #include_next, #pragma system_header
    # there) are not given in a unit: such a first source is compiled alone all the same.
    return re.search(r"^\s*#\s*(pragma\s+once|include_next|pragma\s+GCC\s+system_header)",
                     open(source).read(), re.M)

# The sources another build compiled with nothing before them: first in a unit it compiled, or on
# their own; a unit of a target it did not build has no object there.
for other in also:
    for entry in json.load(open(f"{other}/compile_commands.json")):
        source, args = entry["file"], args_of(entry)
        if "-o" not in args or not os.path.exists(os.path.join(entry["directory"], args[args.index("-o") + 1])):
            continue
        if "/Unity/unity_" in source:
            first = unit_sources(source)[0]
            if not main_file_only(first):
                seen.add(first)
        elif not (source.endswith("mocs_compilation.cpp") or "/qrc_" in source or main_file_only(source)):
            seen.add(source)
for entry in json.load(open(f"{build}/compile_commands.json")):
    source = entry["file"]
    args = args_of(entry)
    if "/Unity/unity_" in source:
        sources = unit_sources(source)
        if after_clean and not main_file_only(sources[0]):
            sources = sources[1:]
    elif source.endswith("mocs_compilation.cpp") or "/qrc_" in source or after_clean:
        continue
    else:
        sources = [source]
    # The unit's flags, less its object and dependency files and the sanitizers (no code is made),
    # with the warning the units have to silence given back.
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MT", "-MF"):
            skip = True
            continue
        if a in ("-MD", "-Wno-subobject-linkage") or a.startswith("-fsanitize"):
            continue
        kept.append(a)
    for s in sources:
        if s in seen or not pattern.search(os.path.relpath(s, root)):
            continue
        seen.add(s)
        command = " ".join(shlex.quote(a) for a in kept + ["-fsyntax-only", s])
        sys.stdout.write(f"cd {shlex.quote(entry['directory'])} && {command}\0")
PY
