#!/usr/bin/env python3
"""Writes the line-tool benchmark text: usage lines_gen.py PATH [LINES]. LINES defaults to
10 million; about 30 % of them repeat an earlier line (28 % drawn as repeats, the rest chance
collisions), about 5 % hold non-ASCII text (Chinese, accented Latin, Greek, Cyrillic); LF endings.
The text is the same on every run."""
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
    def sentence():
        n = rng.randint(2, 8)
        return " ".join(rng.choice(words) for _ in range(n))
    def ident():
        return rng.choice(caps) + rng.choice(words) + "_" + str(rng.randint(0, 99999))
    def path_like():
        return "/" + "/".join(rng.choice(words) for _ in range(rng.randint(2, 5))) + ".txt"
    def number_line():
        return str(rng.randint(0, 10**rng.randint(5, 15)))
    def non_ascii():
        parts = [rng.choice(wide) if rng.random() < 0.5 else rng.choice(words)
                 for _ in range(rng.randint(1, 5))]
        return " ".join(parts)
    kinds = [sentence] * 10 + [ident] * 4 + [path_like] * 3 + [number_line] * 2
    fresh = []
    out = []
    sink = open(path, "w", encoding="utf-8")
    rand = rng.random
    for _ in range(total):
        r = rand()
        if fresh and r < 0.28:
            line = fresh[int(rand() * len(fresh))]
        elif r < 0.33:
            line = non_ascii()
            fresh.append(line)
        else:
            line = rng.choice(kinds)()
            fresh.append(line)
        out.append(line)
        if len(out) >= 100000:
            sink.write("\n".join(out) + "\n")
            out.clear()
    if out:
        sink.write("\n".join(out) + "\n")
    sink.close()

if __name__ == "__main__":
    main()
