#!/usr/bin/env python3
"""The hand-kept rules of CONTRIBUTING.md that a reader cannot see at a glance, checked over the
library sources. Run by scripts/test.d/lint.sh; prints one line per finding and exits 1 when
there is any.

 1. Every export body is one call of its library's guard, so that no exception crosses the C
    boundary: `return dsp::guarded(...);` in dsp, `ostrel::guarded` in ostrel, `guarded` (or
    `usbkit::open_guarded` for qelInitLib) in tarvik and morvane. The exports are what the
    public header declares with its export macro, read the way cmake/RfHeaderExports.cmake
    reads them.
 2. A free function of a library that can fail - one returning int with a `return -1;`, or
    returning a kit Status - is [[nodiscard]], so that a caller cannot drop the failure.
    Functions defined in class bodies are not looked at.
 3. dsp prints nothing: no console output in dsp/src (writing a caller's FILE is its job).
"""
import glob
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# library: the guard calls an export body may consist of
GUARDS = {
    "dsp": ["dsp::guarded"],
    "ostrel": ["ostrel::guarded"],
    "tarvik": ["guarded", "usbkit::open_guarded"],
    "morvane": ["guarded", "morvane::guarded", "usbkit::open_guarded"],
}
NODISCARD_DIRS = ["dsp/src", "ostrel/src", "tarvik/src", "morvane/src", "usbkit/src", "platform/src"]
CONSOLE = re.compile(r"\b(printf|puts|putchar|perror|vprintf)\s*\(|std::(cout|cerr|clog)\b|"
                     r"\bf(printf|puts|putc)\s*\(\s*(stdout|stderr)\b|\bf(puts|putc)\s*\([^;]*,\s*(stdout|stderr)\s*\)")


def blank_comments_and_strings(text):
    """text with comments, string and character literals replaced by spaces (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.index("*/", i) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(quote + " " * (j - i - 1) + quote)
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def closing_brace(text, at):
    """Index just past the brace that closes the one at text[at] (text already blanked)."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    raise ValueError("unbalanced braces")


def top_level_statements(body):
    depth, count = 0, 0
    for c in body:
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == ";" and depth == 0:
            count += 1
    return count


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def header_exports(header):
    text = open(header).read()
    return re.findall(r"\n[A-Z]+_API [^\n;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\(", text)


# A function definition at the start of a line: return type, name, parameters, opening brace.
DEFINITION = re.compile(
    r"(?m)^(?P<lead>(?:\[\[[^\]]*\]\]\s*)?(?:extern\s+\"[^\"]*\"\s+)?(?:static |inline |constexpr )*)"
    r"(?P<ret>(?:const |unsigned |struct )*[A-Za-z_][\w:]*(?:<[^;{}()]*>)?)(?P<sep>\s+|\s*\*+\s*)"
    r"(?P<name>[A-Za-z_]\w*)\((?P<params>[^;{}]*?)\)\s*(?:const\s*)?(?:noexcept\s*)?\{")


def definitions(path):
    raw = open(path).read()
    text = blank_comments_and_strings(raw)
    for m in DEFINITION.finditer(text):
        if m.group("ret") in ("return", "else", "case", "new", "delete", "using", "namespace"):
            continue
        end = closing_brace(text, m.end() - 1)
        yield m, text, text[m.end():end - 1]


def check_guards(findings):
    for lib, guards in GUARDS.items():
        names = set(header_exports(os.path.join(ROOT, lib, "include", lib + ".h")))
        seen = set()
        aliases = {}
        for path in sorted(glob.glob(os.path.join(ROOT, lib, "src", "*.cpp"))):
            raw = open(path).read()
            for a in re.finditer(r"\b([A-Za-z_]\w*)\([^;{}]*\)\s*__attribute__\(\(alias\(\"(\w+)\"\)\)\)",
                                 raw):
                aliases[a.group(1)] = a.group(2)
            rel = os.path.relpath(path, ROOT)
            for m, text, body in definitions(path):
                name = m.group("name")
                if name not in names:
                    continue
                seen.add(name)
                call = re.match(r"\s*(?:return\s+)?(" + "|".join(re.escape(g) for g in guards) + r")\s*\(",
                                body)
                if not call or top_level_statements(body) != 1:
                    findings.append(f"{rel}:{line_of(text, m.start('name'))}: export {name} does not run "
                                    f"inside its guard: its body must be one {guards[0]}(...) call")
        for alias, target in aliases.items():
            if alias in names and target in seen:
                seen.add(alias)
        for name in sorted(names - seen):
            findings.append(f"{lib}/include/{lib}.h: export {name} has no definition in {lib}/src")


def check_nodiscard(findings):
    for d in NODISCARD_DIRS:
        for path in sorted(glob.glob(os.path.join(ROOT, d, "*.cpp"))):
            rel = os.path.relpath(path, ROOT)
            exports = set()
            lib = rel.split("/")[0]
            header = os.path.join(ROOT, lib, "include", lib + ".h")
            if os.path.exists(header):
                exports = set(header_exports(header))
            for m, text, body in definitions(path):
                name, ret = m.group("name"), m.group("ret")
                if name in exports or "::" in name or "*" in m.group("sep"):
                    continue
                status = ret in ("Status", "usbkit::Status")
                fallible = status or (ret == "int" and re.search(r"\breturn\s+-1\s*;", body))
                if not fallible or "nodiscard" in m.group("lead"):
                    continue
                headers = glob.glob(os.path.join(os.path.dirname(path), "*.h")) + \
                    glob.glob(os.path.join(ROOT, lib, "include", "*.h"))
                call = re.compile(r"\b" + re.escape(name) + r"\s*\(")
                in_header = any(call.search(blank_comments_and_strings(open(h).read())) for h in headers)
                if status and not in_header and len(call.findall(text)) < 2:
                    continue  # only reached through a table of function pointers
                # A declaration elsewhere in the file (or in a header) may carry the attribute.
                declared = re.search(r"\[\[nodiscard\]\][^;{}]*\b" + re.escape(name) + r"\s*\(", text)
                if not declared:
                    for h in headers:
                        if re.search(r"\[\[nodiscard\]\][^;{}]*\b" + re.escape(name) + r"\s*\(",
                                     blank_comments_and_strings(open(h).read())):
                            declared = True
                            break
                if not declared:
                    findings.append(f"{rel}:{line_of(text, m.start('name'))}: {name} can fail "
                                    f"({ret}) and is not [[nodiscard]]")


def check_console(findings):
    for path in sorted(glob.glob(os.path.join(ROOT, "dsp", "src", "*.cpp")) +
                       glob.glob(os.path.join(ROOT, "dsp", "src", "*.h"))):
        text = blank_comments_and_strings(open(path).read())
        for m in CONSOLE.finditer(text):
            findings.append(f"{os.path.relpath(path, ROOT)}:{line_of(text, m.start())}: dsp prints "
                            f"nothing, but this writes to the console")


def main():
    findings = []
    check_guards(findings)
    check_nodiscard(findings)
    check_console(findings)
    for f in findings:
        print(f)
    if findings:
        print(f"check_rules: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    print("check_rules: export guards, [[nodiscard]] and console output as CONTRIBUTING says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
