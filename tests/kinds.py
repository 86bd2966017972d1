"""One random symbol sequence written as every input kind the metrics take."""


class StrSub(str):
    pass


def kinds(rng, n, symbols=4):
    """The same random sequence of `symbols` symbols in every input kind:
    bytes, str of each storage kind, a str subclass, and sequences of
    objects (including ints mixed with equal floats and bools)."""
    return as_kinds([rng.randrange(symbols) for _ in range(n)], rng)


def as_kinds(base, rng):
    """`base`: a list of small ints (below 64), written as every kind."""
    latin = "".join(chr(ord("a") + x) for x in base)
    return {
        "bytes": bytes(ord("a") + x for x in base),
        "1-byte str": latin,
        "2-byte str": "".join(chr(0x100 + x) for x in base),
        "4-byte str": "".join(chr(0x1F600 + x) for x in base),
        "str subclass": StrSub(latin),
        "2-byte str subclass": StrSub("".join(chr(0x100 + x) for x in base)),
        "list of ints": list(base),
        "mixed numbers": [rng.choice((x, float(x), bool(x) if x < 2 else x)) for x in base],
        "tuple of objects": tuple(("x", x) for x in base),
    }
