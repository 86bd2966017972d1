"""Plain dynamic programs: slow, obviously correct, the yardstick of every
differential test."""


def tokens(x):
    """The symbols a metric compares: bytes give ints, str gives characters,
    other sequences give their items."""
    if isinstance(x, (bytes, bytearray)):
        return list(x)
    return list(x)


def levenshtein(a, b):
    a, b = tokens(a), tokens(b)
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, y in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y))
        prev = cur
    return prev[-1]


def levenshtein_capped(a, b, cutoff):
    """What the library returns with a cutoff: the distance when it is at most
    the cutoff, else cutoff + 1; an empty side gives the other's length."""
    d = levenshtein(a, b)
    if cutoff is None or cutoff < 0 or len(a) == 0 or len(b) == 0:
        return d
    return d if d <= cutoff else cutoff + 1


def normalized_by_longer(d, la, lb):
    n = max(la, lb)
    if n == 0:
        return 1.0
    r = d / n
    return 0.0 if r >= 1.0 else 1.0 - r


NEG = float("-inf")


def _gotoh(a, b, match, mismatch, gap_open, gap_extend, local):
    """Gotoh's three-matrix recurrence; a gap of k symbols scores
    open + (k - 1) * extend.  Local alignments floor every cell at 0."""
    a, b = tokens(a), tokens(b)
    n, m = len(a), len(b)
    if local:
        h_prev = [0] * (m + 1)
    else:
        h_prev = [0] + [gap_open + (j - 1) * gap_extend for j in range(1, m + 1)]
    f_prev = [NEG] * (m + 1)  # vertical gaps (query symbols against gaps)
    best = 0
    for i in range(1, n + 1):
        h = [0] * (m + 1)
        f = [NEG] * (m + 1)
        h[0] = 0 if local else gap_open + (i - 1) * gap_extend
        e = NEG  # horizontal gaps (target symbols against gaps)
        for j in range(1, m + 1):
            e = max(e + gap_extend, h[j - 1] + gap_open)
            f[j] = max(f_prev[j] + gap_extend, h_prev[j] + gap_open)
            diag = h_prev[j - 1] + (match if a[i - 1] == b[j - 1] else mismatch)
            v = max(diag, e, f[j])
            if local:
                v = max(v, 0)
                best = max(best, v)
            h[j] = v
        h_prev, f_prev = h, f
    return best if local else h_prev[m]


def smith_waterman(a, b, match=2, mismatch=-1, gap=-1, gap_open=None, gap_extend=None):
    """Exact local alignment score (zero-floored Smith-Waterman/Gotoh)."""
    o = gap if gap_open is None else gap_open
    e = o if gap_extend is None else gap_extend
    return _gotoh(a, b, match, mismatch, o, e, local=True)


def needleman_wunsch(a, b, match=2, mismatch=-1, gap=-1, gap_open=None, gap_extend=None):
    """Exact global alignment score (Needleman-Wunsch/Gotoh)."""
    o = gap if gap_open is None else gap_open
    e = o if gap_extend is None else gap_extend
    return _gotoh(a, b, match, mismatch, o, e, local=False)


def hamming(a, b):
    a, b = tokens(a), tokens(b)
    assert len(a) == len(b)
    return sum(x != y for x, y in zip(a, b))


def true_damerau(a, b):
    """Unrestricted Damerau-Levenshtein (Lowrance-Wagner): transpositions of
    adjacent symbols, with edits allowed between the two halves."""
    a, b = tokens(a), tokens(b)
    n, m = len(a), len(b)
    inf = n + m
    d = [[inf] * (m + 2) for _ in range(n + 2)]
    for i in range(n + 1):
        d[i + 1][1] = i
    for j in range(m + 1):
        d[1][j + 1] = j
    last_row = {}
    for i in range(1, n + 1):
        last_col = 0
        for j in range(1, m + 1):
            k, l = last_row.get(b[j - 1], 0), last_col
            cost = 0 if a[i - 1] == b[j - 1] else 1
            if cost == 0:
                last_col = j
            d[i + 1][j + 1] = min(
                d[i][j] + cost,
                d[i + 1][j] + 1,
                d[i][j + 1] + 1,
                d[k][l] + (i - k - 1) + 1 + (j - l - 1),
            )
        last_row[a[i - 1]] = i
    return d[n + 1][m + 1]


def true_damerau_brute(a, b):
    """Breadth-first search over single edits (insert, delete, substitute,
    swap adjacent) on tiny inputs; independent of any table."""
    a, b = tuple(tokens(a)), tuple(tokens(b))
    alphabet = set(a) | set(b)
    seen, frontier, dist = {a}, [a], 0
    while True:
        if b in seen:
            return dist
        nxt = []
        for s in frontier:
            cands = []
            for i in range(len(s) + 1):
                cands += [s[:i] + (c,) + s[i:] for c in alphabet]
            for i in range(len(s)):
                cands.append(s[:i] + s[i + 1 :])
                cands += [s[:i] + (c,) + s[i + 1 :] for c in alphabet]
                if i + 1 < len(s):
                    cands.append(s[:i] + (s[i + 1], s[i]) + s[i + 2 :])
            for c in cands:
                if c not in seen and len(c) <= max(len(a), len(b)) + 1:
                    seen.add(c)
                    nxt.append(c)
        frontier, dist = nxt, dist + 1


def jaro(a, b):
    """Textbook Jaro: greedy matching inside the window, half the rank-wise
    disagreements (rounded down) as transpositions."""
    a, b = tokens(a), tokens(b)
    la, lb = len(a), len(b)
    if la == 0 and lb == 0:
        return 1.0
    if la == 0 or lb == 0:
        return 0.0
    longer = max(la, lb)
    w = longer // 2 - 1 if longer >= 2 else 0
    used = [False] * lb
    matched_a = []
    for i, x in enumerate(a):
        for j in range(max(0, i - w), min(lb, i + w + 1)):
            if not used[j] and b[j] == x:
                used[j] = True
                matched_a.append(x)
                break
    m = len(matched_a)
    if m == 0:
        return 0.0
    matched_b = [y for j, y in enumerate(b) if used[j]]
    t = sum(x != y for x, y in zip(matched_a, matched_b)) // 2
    return ((m / la + m / lb) + (m - t) / m) / 3.0


def common_prefix(a, b, cap):
    a, b = tokens(a), tokens(b)
    n = min(cap, len(a), len(b))
    p = 0
    while p < n and a[p] == b[p]:
        p += 1
    return p


def jaro_winkler(a, b, prefix_weight=0.1, prefix_threshold=0.7, prefix_cap=4, fused=False):
    """Jaro-Winkler; `fused` rounds (p * weight) * (1 - sim) + sim once, as the
    byte-batch road does, otherwise every operation is rounded."""
    import math

    sim = jaro(a, b)
    if prefix_threshold > sim:
        return sim
    scaled = common_prefix(a, b, prefix_cap) * prefix_weight
    if fused:
        return math.fma(scaled, 1.0 - sim, sim)
    return scaled * (1.0 - sim) + sim


def osa(a, b):
    """Restricted Damerau-Levenshtein (optimal string alignment): unit edits
    and adjacent transpositions, no substring edited twice."""
    a, b = tokens(a), tokens(b)
    d = [[i + j if i == 0 or j == 0 else 0 for j in range(len(b) + 1)] for i in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[-1][-1]


def indel(a, b):
    """Insertions and deletions only: len(a) + len(b) - 2 x LCS."""
    a, b = tokens(a), tokens(b)
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0] * (len(b) + 1)
        for j, y in enumerate(b, 1):
            cur[j] = prev[j - 1] + 1 if x == y else max(prev[j], cur[j - 1])
        prev = cur
    return len(a) + len(b) - 2 * prev[-1]


def normalized_indel(d, la, lb):
    return 1.0 if la + lb == 0 else 1.0 - d / (la + lb)


# ---------------------------------------------------------------------------
# Traceback: one optimal alignment by the library's own tie rules, and the
# score of a given operation string.


def traceback(a, b, match=2, mismatch=-1, gap=-1, gap_open=None, gap_extend=None,
              local=True, affine=False):
    """One optimal alignment as (score, query_start, query_end, target_start,
    target_end, operations).

    Linear (affine=False; gap_open and gap_extend ignored): each cell takes
    the diagonal, then the cell above ("D"), then the cell to the left ("I"),
    a later candidate winning only when strictly greater; a local cell of at
    most 0 stops the walk; the local end is the first cell in row-major order
    with the highest score.  affine=True: Gotoh's recurrence with a tie
    between extending and opening a gap counted as an extension, walked
    through its three states, with the borders of the global form carrying
    their gaps."""
    if not affine:
        return _linear_traceback(tokens(a), tokens(b), match, mismatch, gap, local)
    o = gap if gap_open is None else gap_open
    e = o if gap_extend is None else gap_extend
    return _affine_traceback(tokens(a), tokens(b), match, mismatch, o, e, local)


def _linear_traceback(a, b, match, mismatch, gap, local):
    n, m = len(a), len(b)
    if local and (n == 0 or m == 0):
        return (0, 0, 0, 0, 0, "")
    h = [[0] * (m + 1) for _ in range(n + 1)]
    d = [[0] * (m + 1) for _ in range(n + 1)]  # 0 stop, 1 diagonal, 2 "D", 3 "I"
    if not local:
        for j in range(1, m + 1):
            h[0][j], d[0][j] = j * gap, 3
        for i in range(1, n + 1):
            h[i][0], d[i][0] = i * gap, 2
    best, end = 0, (0, 0)
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            v, src = h[i - 1][j - 1] + (match if a[i - 1] == b[j - 1] else mismatch), 1
            if h[i - 1][j] + gap > v:
                v, src = h[i - 1][j] + gap, 2
            if h[i][j - 1] + gap > v:
                v, src = h[i][j - 1] + gap, 3
            if local and v <= 0:
                v, src = 0, 0
            h[i][j], d[i][j] = v, src
            if local and v > best:
                best, end = v, (i, j)
    if not local:
        best, end = h[n][m], (n, m)
    i, j = end
    ops = []
    while (i, j) != (0, 0) and d[i][j] != 0:
        if d[i][j] == 1:
            i, j = i - 1, j - 1
            ops.append("=" if a[i] == b[j] else "X")
        elif d[i][j] == 2:
            ops.append("D")
            i -= 1
        else:
            ops.append("I")
            j -= 1
    return (best, i, end[0], j, end[1], "".join(reversed(ops)))


def _affine_traceback(a, b, match, mismatch, o, e, local):
    n, m = len(a), len(b)
    if local and (n == 0 or m == 0):
        return (0, 0, 0, 0, 0, "")
    h = [[0] * (m + 1) for _ in range(n + 1)]
    f = [[NEG] * (m + 1) for _ in range(n + 1)]
    # Direction bytes: source (0-3) + 4 (deletion extends) + 8 (insertion extends).
    d = [[0] * (m + 1) for _ in range(n + 1)]
    if not local:
        for j in range(1, m + 1):
            h[0][j], d[0][j] = o + (j - 1) * e, 3 if j == 1 else 11
        for i in range(1, n + 1):
            h[i][0] = f[i][0] = o + (i - 1) * e
            d[i][0] = 2 if i == 1 else 6
    best, end = 0, (0, 0)
    for i in range(1, n + 1):
        run_e = NEG
        for j in range(1, m + 1):
            fo, fx = h[i - 1][j] + o, f[i - 1][j] + e
            f[i][j] = fx if fx >= fo else fo
            eo, ex = h[i][j - 1] + o, run_e + e
            run_e = ex if ex >= eo else eo
            v, src = h[i - 1][j - 1] + (match if a[i - 1] == b[j - 1] else mismatch), 1
            if f[i][j] > v:
                v, src = f[i][j], 2
            if run_e > v:
                v, src = run_e, 3
            if local and v <= 0:
                v, src = 0, 0
            h[i][j] = v
            d[i][j] = src + 4 * (fx >= fo) + 8 * (ex >= eo)
            if local and v > best:
                best, end = v, (i, j)
    if not local:
        best, end = h[n][m], (n, m)
    i, j = end
    ops, state = [], "H"
    while (i, j) != (0, 0):
        byte = d[i][j]
        if state == "H":
            src = byte & 3
            if src == 0:
                break
            if i == 0:
                state = "I"
            elif j == 0:
                state = "D"
            elif src == 1:
                ops.append("=" if a[i - 1] == b[j - 1] else "X")
                i, j = i - 1, j - 1
            else:
                state = "D" if src == 2 else "I"
        elif state == "D":
            ops.append("D")
            i -= 1
            state = "D" if byte & 4 and i > 0 else "H"
        else:
            ops.append("I")
            j -= 1
            state = "I" if byte & 8 and j > 0 else "H"
    return (best, i, end[0], j, end[1], "".join(reversed(ops)))


def rescore(ops, a, b, query_start, target_start, match=2, mismatch=-1, gap=-1,
            gap_open=None, gap_extend=None, local=True):
    """(score, query_end, target_end) of an operation string placed at the
    given starts.  "=" must join equal symbols and "X" unequal ones; a gap
    run of k symbols scores open + (k - 1) x max(open, extend), except the
    leading run of a global alignment (along its first row or column), which
    scores open + (k - 1) x extend."""
    a, b = tokens(a), tokens(b)
    o = gap if gap_open is None else gap_open
    e = o if gap_extend is None else gap_extend
    i, j, score, k = query_start, target_start, 0, 0
    while k < len(ops):
        op = ops[k]
        if op in "=X":
            assert i < len(a) and j < len(b), "operation past the end of a sequence"
            assert (a[i] == b[j]) == (op == "="), f"{op} at query {i}, target {j}"
            score += match if op == "=" else mismatch
            i, j, k = i + 1, j + 1, k + 1
            continue
        assert op in "DI", f"unknown operation {op!r}"
        run = 1
        while k + run < len(ops) and ops[k + run] == op:
            run += 1
        step = e if (not local and k == 0) else max(o, e)
        score += o + (run - 1) * step
        if op == "D":
            i += run
        else:
            j += run
        k += run
    assert i <= len(a) and j <= len(b), "operations past the end of a sequence"
    return (score, i, j)


def cigar_ops(cigar):
    """The operation string of a CIGAR text."""
    ops, count = [], ""
    for c in cigar:
        if c.isdigit():
            count += c
        else:
            ops.append(c * int(count or "0"))
            count = ""
    return "".join(ops)


def cigar_digest(text):
    """The 64-bit digest of a CIGAR text: FNV-1a steps from a fixed start,
    then the length mixed in."""
    mask, prime = 2**64 - 1, 0x100000001B3
    h = 0x14650FB0739D0383
    for byte in text.encode("ascii"):
        h = ((h ^ byte) * prime) & mask
    return ((h ^ len(text)) * prime) & mask
