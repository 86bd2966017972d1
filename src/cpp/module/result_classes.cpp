// Python classes of the alignment records: read-only properties in field
// order and a short __repr__.
#include "module/result_classes.hpp"

#include <nanobind/stl/string.h>

#include "module/arg_blocks.hpp"

QV_NAMESPACE_BEGIN

namespace {

// "Name(score=S, query=[qs, qe), target=[ts, te), field='text')".
std::string span_repr(const char *class_name, const AlignmentSpan &r, const char *field,
                      const std::string &text) {
    std::string s = class_name;
    s += "(score=";
    s += std::to_string(r.score);
    s += ", query=[";
    s += std::to_string(r.query_start);
    s += ", ";
    s += std::to_string(r.query_end);
    s += "), target=[";
    s += std::to_string(r.target_start);
    s += ", ";
    s += std::to_string(r.target_end);
    s += "), ";
    s += field;
    s += "='";
    s += text;
    s += "')";
    return s;
}

// A record only ever reaches Python by a move out of a finished record, so
// both objects are set; a moved-from record would read as None rather than
// hand the binding layer a null reference.
nb::object held(const nb::object &o) {
    return o.is_valid() ? o : nb::none();
}

// The span properties, first on both classes.
template <class Record>
void def_span(nb::class_<Record> &cls) {
    cls.def_ro("score", &Record::score)
        .def_ro("query_start", &Record::query_start)
        .def_ro("query_end", &Record::query_end)
        .def_ro("target_start", &Record::target_start)
        .def_ro("target_end", &Record::target_end);
}

}  // namespace

std::string alignment_result_repr(const AlignmentResult &r) {
    return span_repr("AlignmentResult", r, "operations", r.operations);
}

std::string alignment_path_repr(const AlignmentPath &p) {
    return span_repr("AlignmentPath", p, "cigar", p.cigar);
}

void bind_alignment_result(nb::module_ &m) {
    using R = AlignmentResult;
    def_class<R>(m, "AlignmentResult", [](nb::class_<R> &cls) {
        def_span(cls);
        cls.def_prop_ro("aligned_query", [](const R &r) { return held(r.aligned_query); })
            .def_prop_ro("aligned_target", [](const R &r) { return held(r.aligned_target); })
            .def_ro("operations", &R::operations)
            .def("__repr__", &alignment_result_repr);
    });
}

void bind_alignment_path(nb::module_ &m) {
    using P = AlignmentPath;
    def_class<P>(m, "AlignmentPath", [](nb::class_<P> &cls) {
        def_span(cls);
        cls.def_ro("operations", &P::operations)
            .def_ro("cigar", &P::cigar)
            .def_ro("matches", &P::matches)
            .def_ro("mismatches", &P::mismatches)
            .def_ro("insertions", &P::insertions)
            .def_ro("deletions", &P::deletions)
            .def_ro("aligned_length", &P::aligned_length)
            .def("__repr__", &alignment_path_repr);
    });
}

QV_NAMESPACE_END
