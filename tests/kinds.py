"""One random symbol sequence rendered as every input kind the metrics take."""


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


def input_kinds(rng, n, alphabet=4):
    """Same symbols, every kind; entries of one call compare position by
    position with the entries of another call of the same kind."""
    return _rendered([rng.randrange(alphabet) for _ in range(n)])


def as_kinds(base, rng):
    """`base` (a list of small ints) in every kind of `input_kinds`, and also
    as a subclass of a 2-byte str and as ints mixed with the equal floats and
    bools, which are one symbol each."""
    kinds = _rendered(base)
    kinds["2-byte str subclass"] = StrSub(kinds["2-byte str"])
    kinds["mixed numbers"] = [rng.choice((x, float(x), bool(x) if x < 2 else x)) for x in base]
    return kinds


def _rendered(base):
    latin = "".join(chr(0x61 + x) if x < 26 else chr(0xC0 + x % 60) for x in base)
    return {
        "bytes": bytes(0x61 + x for x in base),
        "bytes subclass": BytesSub(0x61 + x for x in base),
        "1-byte str": latin,
        "2-byte str": "".join(chr(0x100 + x) for x in base),
        "4-byte str": "".join(chr(0x1F600 + x) for x in base),
        "str subclass": StrSub(latin),
        "list of ints": list(base),
        "tuple of objects": tuple(("x", x) for x in base),
    }


def as_reference_pair(a, b):
    """bytes against a 1-byte str compare unit for unit in the library; give
    the reference two bytes objects for that pair."""
    if isinstance(a, bytes) and isinstance(b, str):
        return a, b.encode("latin-1")
    if isinstance(a, str) and isinstance(b, bytes):
        return a.encode("latin-1"), b
    return a, b
