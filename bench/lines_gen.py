#!/usr/bin/env python3
"""Writes the line-tool benchmark text: LINES lines (default 10 million), about 30 % of them
repeats of earlier lines, about 5 % holding non-ASCII (Chinese, accented Latin), LF endings.
Deterministic for a given seed."""
import random
import sys

def main():
    path = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
    rng = random.Random(20240601)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(20000)]
    caps = [w.capitalize() for w in words[:3000]] + [w.upper() for w in words[3000:3500]]
    wide = ["中文", "测试", "数据", "排序", "去重", "文本", "行", "工具", "café", "naïve", "Ærø",
            "über", "日本語", "한국어", "Ελλάδα", "москва"]
    kinds = []
    def sentence():
        n = rng.randint(1, 7)
        return " ".join(rng.choice(words) for _ in range(n))
    def ident():
        return rng.choice(caps) + rng.choice(words) + "_" + str(rng.randint(0, 99999))
    def path_like():
        return "/" + "/".join(rng.choice(words) for _ in range(rng.randint(2, 5))) + ".txt"
    def number_line():
        return str(rng.randint(0, 10**rng.randint(1, 12)))
    def non_ascii():
        parts = [rng.choice(wide) if rng.random() < 0.5 else rng.choice(words)
                 for _ in range(rng.randint(1, 5))]
        return " ".join(parts)
    kinds = [sentence] * 10 + [ident] * 4 + [path_like] * 3 + [number_line] * 2
    fresh = []
    out = []
    rand = rng.random
    for _ in range(total):
        r = rand()
        if fresh and r < 0.30:
            line = fresh[int(rand() * len(fresh))]
        elif r < 0.35:
            line = non_ascii()
            fresh.append(line)
        else:
            line = rng.choice(kinds)()
            fresh.append(line)
        out.append(line)
        if len(out) >= 100000:
            sys.stdout.write("") if False else None
            with open(path, "a", encoding="utf-8") as f:
                f.write("\n".join(out) + "\n")
            out.clear()
    if out:
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")

if __name__ == "__main__":
    main()
