#!/usr/bin/env python3
"""Anchor for the page analysis: html.parser reads the 2 MiB page and looks for the first link
whose href begins with the target, collecting its anchor text as the analysis does.

usage: page_html_parser.py <page.html> <target url> <expected anchor text> [repetitions]
"""

import sys
from html.parser import HTMLParser

from common import median_seconds, report


class LinkFinder(HTMLParser):
    def __init__(self, target):
        super().__init__(convert_charrefs=True)
        self.target = target.lower()
        self.inside = False
        self.done = False
        self.text = []
        self.nofollow = False

    def handle_starttag(self, tag, attrs):
        if self.done or tag != "a":
            return
        if self.inside:  # a link left open ends at the next one
            self.done = True
            return
        values = dict(attrs)
        href = values.get("href") or ""
        if href.lower().startswith(self.target):
            self.inside = True
            self.nofollow = "nofollow" in (values.get("rel") or "").lower().split()

    def handle_endtag(self, tag):
        if self.inside and tag == "a":
            self.inside = False
            self.done = True

    def handle_data(self, data):
        if self.inside:
            self.text.append(data)

    def anchor(self):
        return "".join(self.text).strip().lower()


def main():
    path, target, expected = sys.argv[1], sys.argv[2], sys.argv[3]
    repetitions = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with open(path, "rb") as f:
        page = f.read().decode("utf-8")

    def work():
        finder = LinkFinder(target)
        finder.feed(page)
        finder.close()
        if finder.anchor() != expected:
            sys.exit(f"html.parser found {finder.anchor()!r}, not {expected!r}")

    report(median_seconds(work, repetitions))


if __name__ == "__main__":
    main()
