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
// both objects are set; a moved-from or collector-cleared record reads as
// None rather than hand the binding layer a null reference.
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

// AlignmentResult holds the caller's elements, which may refer back to it
// (an element's attribute, a module's globals holding both): the cyclic
// collector sees both references and can clear them.  A cleared result
// reads None on both sides.
int result_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    if (!nb::inst_ready(self)) return 0;
    const AlignmentResult *r = nb::inst_ptr<AlignmentResult>(self);
    Py_VISIT(r->aligned_query.ptr());
    Py_VISIT(r->aligned_target.ptr());
    return 0;
}

int result_clear(PyObject *self) {
    if (nb::inst_ready(self)) {
        AlignmentResult *r = nb::inst_ptr<AlignmentResult>(self);
        r->aligned_query.reset();
        r->aligned_target.reset();
    }
    return 0;
}

PyType_Slot kResultSlots[] = {
    {Py_tp_traverse, reinterpret_cast<void *>(result_traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(result_clear)},
    {0, nullptr},
};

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
    }, kResultSlots);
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
