// A Python class declared over a C++ value type. A declaration is a struct:
//
//   struct TPSLOrderDecl {
//       using Record = contract::TPSLOrder;                 // what an instance holds
//       static constexpr const char* name = "TPSLOrder";    // the class name
//       static constexpr auto fields = std::tuple{          // attributes, in text-form order
//           field<&Record::time_in_force>("time_in_force").doc("ROD/FOK/IOC"),
//           field<&Record::price>("price"),
//       };
//       using constructor = FieldConstructor<&Record::price, &Record::time_in_force>;
//       static constexpr const char* text_name = "TPSLOrder";
//       static constexpr bool own_text_form = true;
//   };
//   using TPSLOrderClass = Class<TPSLOrderDecl>;
//   template <> struct ClassOf<contract::TPSLOrder> { using type = TPSLOrderClass; };
//
// Optional members of a declaration:
//   docstring        the class docstring (empty when absent)
//   fields           field<&Record::x>("x") entries (an attribute by the member's value kind, see
//                    convert.hpp; .doc(), .writable(), .hidden(), .wrapped_in_text()) and
//                    getter<&function>("y") entries (read-only, computed from the record)
//   writable         every field attribute has a setter (as .writable() on each)
//   text_order       TextOrder<&Record::a, ...>: every field once, in the order the text form
//                    prints them, where that differs from the attribute order of `fields`
//   constructor      FieldConstructor<&Record::a, ...>: parameters named as those fields, in that
//                    order; fields of std::optional type default to None. Or a struct with
//                    `parameters`, `required` and `static Record call(Args...)`, as a method
//                    (see Methods). Without one, calling the class raises TypeError
//                    "No constructor defined".
//   text_name        the type name that the record text form prints (default: name)
//   own_text_form    str() and repr() give the record text form
//   str, repr        static R (const Record&), R as for methods: text forms of the class's own
//   methods          Methods<M...>: see Methods below
//   subclassable     Python code may subclass the class
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "class_frame/binding.hpp"
#include "class_frame/class_object.hpp"
#include "class_frame/convert.hpp"
#include "class_frame/enum_class.hpp"
#include "class_frame/errors.hpp"
#include "class_frame/instance.hpp"
#include "class_frame/text_form.hpp"

namespace tavik_oxa::class_frame {

template <auto Member>
struct MemberTraits;
template <class R, class V, V R::*Member>
struct MemberTraits<Member> {
    using record = R;
    using value = V;
};

enum class Access : unsigned char {
    read_only,
    read_write,  // setter: converts the value, then takes the exclusive borrow and replaces the field
    hidden,      // no attribute; printed in the text form only
};

// One field of the record: an attribute (unless hidden) and a line of the text form.
template <auto Member>
struct Field {
    using value_type = typename MemberTraits<Member>::value;
    static constexpr auto member = Member;

    const char* name;
    const char* doc_text = "";
    Access access = Access::read_only;
    bool wrapped = false;

    // The attribute's __doc__.
    constexpr Field doc(const char* text) const {
        Field f = *this;
        f.doc_text = text;
        return f;
    }
    constexpr Field writable() const {
        Field f = *this;
        f.access = Access::read_write;
        return f;
    }
    constexpr Field hidden() const {
        Field f = *this;
        f.access = Access::hidden;
        return f;
    }
    // An optional field that the text form writes as "Some(" ... ")" when present.
    constexpr Field wrapped_in_text() const {
        static_assert(IsOptional<value_type>::value, "only optional fields are wrapped");
        Field f = *this;
        f.wrapped = true;
        return f;
    }
};

template <auto Member>
constexpr Field<Member> field(const char* name) {
    return Field<Member>{name};
}

// A read-only attribute computed by a function Ref (const Record&); not part of the text form.
template <auto Function>
struct Getter {
    const char* name;
    const char* doc_text = "";

    constexpr Getter doc(const char* text) const {
        Getter g = *this;
        g.doc_text = text;
        return g;
    }
};

template <auto Function>
constexpr Getter<Function> getter(const char* name) {
    return Getter<Function>{name};
}

// The order in which the text form prints the fields, when it differs from the attribute order.
template <auto... Members>
struct TextOrder {};

// A constructor whose parameters are fields of the record, named as them, in the order given.
template <auto... Members>
struct FieldConstructor {};

// The methods of a class. Each M is a struct with
//   static constexpr const char* name;
//   static R call(const Record& self, Args...);   an instance method, or
//   static R call(Args...);                        with `static constexpr bool is_static = true`
//   static constexpr std::array<const char*, sizeof...(Args)> parameters;   when Args is not empty
//   static constexpr std::size_t required;         leading required parameters (default: all)
//   static constexpr const char* docstring;        optional
// R is Ref or any type with a Convert. Arguments are bound and converted as for constructors;
// an instance method takes a shared borrow of its receiver for the length of the call.
template <class... M>
struct Methods {};

namespace detail {

template <class T>
struct IsField : std::false_type {};
template <auto M>
struct IsField<Field<M>> : std::true_type {};

template <class T>
struct IsGetter : std::false_type {};
template <auto F>
struct IsGetter<Getter<F>> : std::true_type {};

template <class F>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
    using result = R;
    using arguments = std::tuple<std::remove_cvref_t<A>...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
struct IsMethods : std::false_type {};
template <class... M>
struct IsMethods<Methods<M...>> : std::true_type {};

template <class M>
constexpr bool is_static_method() {
    if constexpr (requires { M::is_static; }) {
        return M::is_static;
    } else {
        return false;
    }
}

template <class Tuple>
struct DropFirst {
    using type = std::tuple<>;
};
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using type = std::tuple<Rest...>;
};

// The C++ arguments that Python passes to a method, without the receiver.
template <class M>
struct MethodArguments {
    using all = typename FunctionTraits<decltype(&M::call)>::arguments;
    using type = std::conditional_t<is_static_method<M>(), all, typename DropFirst<all>::type>;
};

template <class Decl>
constexpr auto entries_of() {
    if constexpr (requires { Decl::fields; }) {
        return Decl::fields;
    } else {
        return std::tuple<>{};
    }
}

template <class R>
PyObject* to_python(R&& result) {
    if constexpr (std::is_same_v<std::remove_cvref_t<R>, Ref>) {
        return result.release();
    } else {
        return Convert<std::remove_cvref_t<R>>::to_py(result).release();
    }
}

template <class F>
void* as_slot(F* function) {
    return reinterpret_cast<void*>(function);
}

template <class F>
PyCFunction as_method(F* function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace detail

template <class Decl>
class Class : public PyClass<Class<Decl>, typename Decl::Record> {
    using Record = typename Decl::Record;
    using Base = PyClass<Class<Decl>, Record>;

  public:
    static ClassObject& class_object() {
        static ClassObject& object = *new ClassObject(describe());  // never destroyed, see ClassObject
        return object;
    }

    // The multi-line record text form at `depth`.
    static void write_text(std::string& out, const Record& record, int depth) {
        out += text_name();
        if (text_field_count() == 0) return;
        out += " {\n";
        for_each_text_field([&](const auto& item) {
            text::indent(out, depth + 1);
            out += item.name;
            out += ": ";
            write_field(out, item, record, depth + 1);
            out += ",\n";
        });
        text::indent(out, depth);
        out += "}";
    }

    // The one-line form of a present optional record: "Name { a: 1, b: \"x\" }".
    static void write_one_line(std::string& out, const Record& record) {
        out += text_name();
        if (text_field_count() == 0) return;
        out += " { ";
        bool first = true;
        for_each_text_field([&]<class F>(const F& item) {
            if (!first) out += ", ";
            first = false;
            out += item.name;
            out += ": ";
            TextOf<typename F::value_type>::write(out, record.*F::member, 0);
        });
        out += " }";
    }

    // The record text form as a string (what str() and repr() give with an own text form).
    static std::string text_form(const Record& record) {
        std::string out;
        write_text(out, record, 0);
        return out;
    }

  private:
    static constexpr auto entries() { return detail::entries_of<Decl>(); }
    static constexpr std::size_t entry_count = std::tuple_size_v<decltype(detail::entries_of<Decl>())>;

    template <class F>
    static void for_each_entry(F&& visit) {
        std::apply([&](const auto&... item) { (visit(item), ...); }, entries());
    }

    // Visits the fields in the order of the text form.
    template <class V>
    static void for_each_text_field(V&& visit) {
        if constexpr (requires { typename Decl::text_order; }) {
            visit_in_text_order(visit, static_cast<typename Decl::text_order*>(nullptr));
        } else {
            for_each_entry([&]<class F>(const F& item) {
                if constexpr (detail::IsField<F>::value) visit(item);
            });
        }
    }

    template <class V, auto... Ms>
    static void visit_in_text_order(V& visit, TextOrder<Ms...>*) {
        static_assert(((field_index<Ms>() < entry_count) && ...), "the text order lists declared fields");
        static_assert(sizeof...(Ms) == text_field_count(), "the text order lists every field");
        static_assert([] {
            constexpr std::array<std::size_t, sizeof...(Ms)> index{field_index<Ms>()...};
            for (std::size_t i = 0; i < index.size(); ++i) {
                for (std::size_t j = i + 1; j < index.size(); ++j) {
                    if (index[i] == index[j]) return false;
                }
            }
            return true;
        }(), "the text order lists each field once");
        (visit(std::get<field_index<Ms>()>(entries())), ...);
    }

    static constexpr bool class_writable() {
        if constexpr (requires { Decl::writable; }) {
            return Decl::writable;
        } else {
            return false;
        }
    }

    static constexpr std::size_t text_field_count() {
        return std::apply([](const auto&... item) {
            return (std::size_t{0} + ... + (detail::IsField<std::remove_cvref_t<decltype(item)>>::value ? 1 : 0));
        }, entries());
    }

    static const char* text_name() {
        if constexpr (requires { Decl::text_name; }) {
            return Decl::text_name;
        } else {
            return Decl::name;
        }
    }

    template <class F>
    static void write_field(std::string& out, const F& item, const Record& record, int depth) {
        using V = typename F::value_type;
        const V& value = record.*F::member;
        if constexpr (IsOptional<V>::value) {
            if (item.wrapped && value) {
                out += "Some(\n";
                text::indent(out, depth + 1);
                TextOf<typename V::value_type>::write(out, *value, depth + 1);
                out += ",\n";
                text::indent(out, depth);
                out += ")";
                return;
            }
        }
        TextOf<V>::write(out, value, depth);
    }

    // Attributes.

    template <std::size_t I>
    static PyObject* get(PyObject* self, void*) {
        return entry([&] {
            constexpr auto e = std::get<I>(entries());
            using E = std::remove_cvref_t<decltype(e)>;
            auto record = Base::borrow(self);
            if constexpr (detail::IsField<E>::value) {
                return Convert<typename E::value_type>::to_py((*record).*E::member).release();
            } else {
                return detail::to_python(getter_function<E>()(*record));
            }
        });
    }

    template <class E>
    static constexpr auto getter_function() {
        return []<auto F>(const Getter<F>*) { return F; }(static_cast<const E*>(nullptr));
    }

    template <std::size_t I>
    static int set(PyObject* self, PyObject* value, void*) {
        return entry_status([&] {
            using E = std::remove_cvref_t<decltype(std::get<I>(entries()))>;
            if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
            auto converted = Convert<typename E::value_type>::from_py(value);
            auto record = Base::borrow_mut(self);
            (*record).*E::member = std::move(converted);
        });
    }

    template <std::size_t I>
    static void add_attribute(std::vector<PyGetSetDef>& table) {
        constexpr auto e = std::get<I>(entries());
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (detail::IsField<E>::value) {
            if (e.access == Access::hidden) return;
            const bool writes = e.access == Access::read_write || class_writable();
            setter set_function = writes ? &set<I> : nullptr;
            table.push_back({e.name, &get<I>, set_function, e.doc_text, nullptr});
        } else {
            static_assert(detail::IsGetter<E>::value, "fields hold Field and Getter entries");
            table.push_back({e.name, &get<I>, nullptr, e.doc_text, nullptr});
        }
    }

    // Constructor.

    template <auto M>
    static constexpr std::size_t field_index() {
        std::size_t index = entry_count;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (([&] {
                 using E = std::remove_cvref_t<decltype(std::get<I>(entries()))>;
                 if constexpr (detail::IsField<E>::value) {
                     if constexpr (std::is_same_v<std::remove_cv_t<decltype(E::member)>, decltype(M)>) {
                         if (E::member == M && index == entry_count) index = I;
                     }
                 }
             }()),
             ...);
        }(std::make_index_sequence<entry_count>{});
        return index;
    }

    template <auto... Ms>
    static Parameters constructor_parameters(FieldConstructor<Ms...>*) {
        Parameters p;
        p.full_name = std::string(Decl::name) + ".__new__()";
        constexpr std::array<bool, sizeof...(Ms)> optional{IsOptional<typename MemberTraits<Ms>::value>::value...};
        constexpr std::size_t required = [&] {
            std::size_t n = 0;
            while (n < optional.size() && !optional[n]) ++n;
            return n;
        }();
        static_assert([&] {
            for (std::size_t i = required; i < optional.size(); ++i) {
                if (!optional[i]) return false;
            }
            return true;
        }(), "optional parameters (std::optional fields) come after the required ones");
        static_assert(((field_index<Ms>() < entry_count) && ...), "constructor parameters are declared fields");
        (p.names.emplace_back(std::get<field_index<Ms>()>(entries()).name), ...);
        p.required = required;
        return p;
    }

    template <class C>
        requires requires { &C::call; }
    static Parameters constructor_parameters(C*) {
        Parameters p = callable_parameters<C>();
        p.full_name = std::string(Decl::name) + ".__new__()";
        return p;
    }

    static const Parameters& constructor_parameters() {
        static const Parameters& parameters =
            *new Parameters(constructor_parameters(static_cast<typename Decl::constructor*>(nullptr)));
        return parameters;
    }

    template <auto... Ms>
    static Record construct_record(FieldConstructor<Ms...>*, std::span<PyObject* const> bound) {
        const Parameters& p = constructor_parameters();
        Record record{};
        std::size_t i = 0;
        ((record.*Ms = convert_argument<typename MemberTraits<Ms>::value>(p.names[i], bound[i]), ++i), ...);
        return record;
    }

    template <class C>
        requires requires { &C::call; }
    static Record construct_record(C*, std::span<PyObject* const> bound) {
        using Arguments = typename detail::FunctionTraits<decltype(&C::call)>::arguments;
        static_assert(std::tuple_size_v<Arguments> == C::parameters.size(), "one name per parameter");
        auto converted = [&]<class... A>(std::tuple<A...>*) {
            return convert_arguments<A...>(constructor_parameters(), bound);
        }(static_cast<Arguments*>(nullptr));
        return std::apply([](auto&&... a) { return Record(C::call(std::move(a)...)); }, converted);
    }

    // The constructor slot; a subclass's instances are allocated as the subclass.
    static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        return entry([&] {
            const Parameters& p = constructor_parameters();
            std::vector<PyObject*> bound(p.names.size(), nullptr);
            bind_arguments(p, args, kwargs, bound);
            Record record = construct_record(static_cast<typename Decl::constructor*>(nullptr), bound);
            return Base::construct(type, std::move(record)).release();
        });
    }

    // Methods.

    // The parameters of a method or function constructor C.
    template <class C>
    static Parameters callable_parameters() {
        Parameters p;
        if constexpr (requires { C::parameters; }) {
            for (const char* name : C::parameters) p.names.emplace_back(name);
        }
        if constexpr (requires { C::required; }) {
            p.required = C::required;
        } else {
            p.required = p.names.size();
        }
        return p;
    }

    template <class M>
    static const Parameters& method_parameters() {
        static const Parameters& parameters = *new Parameters([] {
            Parameters p = callable_parameters<M>();
            p.full_name = std::string(Decl::name) + "." + M::name + "()";
            return p;
        }());
        return parameters;
    }

    template <class M>
    static const std::string& method_doc() {
        // The method entry points at this text for the life of the process.
        static const std::string& doc = *new std::string([] {
            std::string text = M::name + text_signature(method_parameters<M>(), !detail::is_static_method<M>());
            text += "\n--\n\n";
            if constexpr (requires { M::docstring; }) text += M::docstring;
            return text;
        }());
        return doc;
    }

    template <class M>
    static PyObject* call_method(PyObject* self, PyObject* args, PyObject* kwargs) {
        return entry([&] {
            using Arguments = typename detail::MethodArguments<M>::type;
            const Parameters& p = method_parameters<M>();
            static_assert(M::parameters.size() == std::tuple_size_v<Arguments>, "one name per parameter");
            std::array<PyObject*, std::tuple_size_v<Arguments>> bound{};
            bind_arguments(p, args, kwargs, bound);
            if constexpr (detail::is_static_method<M>()) {
                auto converted = [&]<class... A>(std::tuple<A...>*) {
                    return convert_arguments<A...>(p, bound);
                }(static_cast<Arguments*>(nullptr));
                return std::apply([](auto&&... a) { return detail::to_python(M::call(std::move(a)...)); }, converted);
            } else {
                auto receiver = Base::borrow(self);
                auto converted = [&]<class... A>(std::tuple<A...>*) {
                    return convert_arguments<A...>(p, bound);
                }(static_cast<Arguments*>(nullptr));
                return std::apply([&](auto&&... a) { return detail::to_python(M::call(*receiver, std::move(a)...)); },
                                  converted);
            }
        });
    }

    template <class M>
    static PyObject* call_method_noargs(PyObject* self, PyObject*) {
        return entry([&] {
            if constexpr (detail::is_static_method<M>()) {
                return detail::to_python(M::call());
            } else {
                auto receiver = Base::borrow(self);
                return detail::to_python(M::call(*receiver));
            }
        });
    }

    template <class M>
    static PyMethodDef method_entry() {
        using Arguments = typename detail::MethodArguments<M>::type;
        const int static_flag = detail::is_static_method<M>() ? METH_STATIC : 0;
        if constexpr (std::tuple_size_v<Arguments> == 0) {
            return {M::name, detail::as_method(&call_method_noargs<M>), METH_NOARGS | static_flag,
                    method_doc<M>().c_str()};
        } else {
            return {M::name, detail::as_method(&call_method<M>), METH_VARARGS | METH_KEYWORDS | static_flag,
                    method_doc<M>().c_str()};
        }
    }

    template <class... M>
    static void add_methods(std::vector<PyMethodDef>& table, Methods<M...>*) {
        (table.push_back(method_entry<M>()), ...);
    }

    // Text slots.

    static PyObject* text_slot(PyObject* self) {
        return entry([&] {
            auto record = Base::borrow(self);
            const std::string out = text_form(*record);
            return check(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()))).release();
        });
    }

    static PyObject* custom_str(PyObject* self) {
        return entry([&] { return detail::to_python(Decl::str(*Base::borrow(self))); });
    }

    static PyObject* custom_repr(PyObject* self) {
        return entry([&] { return detail::to_python(Decl::repr(*Base::borrow(self))); });
    }

    static ClassDescription describe() {
        ClassDescription d;
        d.name = Decl::name;
        if constexpr (requires { Decl::docstring; }) d.docstring = Decl::docstring;
        if constexpr (requires { Decl::subclassable; }) d.subclassable = Decl::subclassable;
        d.basic_size = Base::basic_size;
        d.dealloc = &Base::dealloc;
        if constexpr (requires { typename Decl::constructor; }) {
            d.text_signature = text_signature(constructor_parameters(), false);
            d.constructor = &construct;
        }
        if constexpr (requires { Decl::own_text_form; }) {
            if (Decl::own_text_form) d.str = d.repr = &text_slot;
        }
        if constexpr (requires { Decl::str; }) d.str = &custom_str;
        if constexpr (requires { Decl::repr; }) d.repr = &custom_repr;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (add_attribute<I>(d.attributes), ...);
        }(std::make_index_sequence<entry_count>{});
        if constexpr (requires { typename Decl::methods; }) {
            static_assert(detail::IsMethods<typename Decl::methods>::value);
            add_methods(d.methods, static_cast<typename Decl::methods*>(nullptr));
        }
        return d;
    }
};

}  // namespace tavik_oxa::class_frame
