#!/usr/bin/env python3
"""Writes the C++ tables unicode.cpp needs from the Unicode data files.

usage: unicode_tables.py UnicodeData.txt SpecialCasing.txt PropList.txt out.hpp

The upper-case table is what full upper-casing in the root locale gives: the
simple mapping of UnicodeData.txt, replaced by SpecialCasing.txt's mapping where
that one holds unconditionally (the conditional ones belong to Turkish,
Lithuanian and lower-casing, none of which the root locale's upper-casing uses).
"""
import os
import sys

# The longest full upper-case mapping (U+0390 gives three code points).
MAX_UPPER = 3


def data_lines(path):
    """The fields of each data line, comments and blanks left out."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_points(field):
    return [int(cp, 16) for cp in field.split()]


def upper_mappings(unicode_data, special_casing):
    upper = {}
    for fields in data_lines(unicode_data):
        if fields[12]:
            upper[int(fields[0], 16)] = [int(fields[12], 16)]
    for fields in data_lines(special_casing):
        condition = fields[4] if len(fields) > 4 else ""
        if condition:
            continue
        upper[int(fields[0], 16)] = code_points(fields[3])
    mappings = sorted((cp, to) for cp, to in upper.items() if to != [cp])
    for cp, to in mappings:
        if not 1 <= len(to) <= MAX_UPPER:
            sys.exit(f"U+{cp:04X}: an upper-case mapping of {len(to)} code points")
    return mappings


def white_space(prop_list):
    ranges = []
    for fields in data_lines(prop_list):
        if fields[1] != "White_Space":
            continue
        first, _, last = fields[0].partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    return sorted(ranges)


def render(mappings, spaces):
    out = [
        "// Unicode tables for unicode.cpp, written by cmake/unicode_tables.py from",
        "// the Unicode data files at build time.",
        "#pragma once",
        "",
        "#include <array>",
        "",
        "namespace parvolo::unicode_tables {",
        "",
        "// Code points first..last, both included.",
        "struct Range {",
        "  char32_t first;",
        "  char32_t last;",
        "};",
        "",
        "// The full upper-case mapping of `from`, ended by a 0 when shorter than three.",
        "struct Upper {",
        "  char32_t from;",
        f"  char32_t to[{MAX_UPPER}];",
        "};",
        "",
        "// The White_Space property, in order.",
        f"inline constexpr std::array<Range, {len(spaces)}> white_space{{{{",
    ]
    out += [f"    {{0x{first:04X}, 0x{last:04X}}}," for first, last in spaces]
    out += [
        "}};",
        "",
        "// Every code point whose upper-casing is not itself, ordered by `from`.",
        f"inline constexpr std::array<Upper, {len(mappings)}> upper{{{{",
    ]
    for cp, to in mappings:
        targets = ", ".join(f"0x{u:04X}" for u in to + [0] * (MAX_UPPER - len(to)))
        out.append(f"    {{0x{cp:04X}, {{{targets}}}}},")
    out += ["}};", "", "}  // namespace parvolo::unicode_tables", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    unicode_data, special_casing, prop_list, output = sys.argv[1:]
    text = render(upper_mappings(unicode_data, special_casing), white_space(prop_list))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
