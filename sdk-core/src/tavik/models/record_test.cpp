/*
 * Tests the record reader (deserialize, read_list and field_index) against small record types
 * declared here, each of which lists its fields in a constexpr fields() array pairing a wire key
 * with a reading rule. deserialize accepts a record either as a JSON object keyed by wire name or
 * as an array in declaration order. The tests pin the exact error text for each breach, including
 * which breach is reported when several occur. The helpers from and error_reading turn JSON text
 * into a value and turn a read into its message, so most tests are tables of input text paired
 * with the expected message.
 */
#include "tavik/models/record.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "logging/log.hpp"

namespace sdk_core::tavik::models {
namespace {

using constants::BSAction;
using constants::OrderType;
using constants::PriceType;

// Records shaped like the gateway's, declared here to exercise every rule of the reader.

struct Batch {
    // The tests show that comp, read through NumberText, takes a JSON number such as 6460 or
    // 6460.0 and stores it as the text "6460". A JSON string in that position fails with "expected
    // f64".
    std::int32_t oxtp = 0;
    std::string date;
    std::string comp;
    std::string sett;
    std::string txse;

    // record_name is the name that error messages use, as in "expected struct BatchResult with 5
    // elements".
    static constexpr std::string_view record_name = "BatchResult";
    static constexpr auto fields() {
        using namespace wire;
        // The order of this array is the array form's element order, and it decides which of
        // several missing keys is reported.
        return std::array{required<&Batch::oxtp>("_oxtp"), required<&Batch::date>("date"),
                          required<&Batch::comp, NumberText>("comp"), required<&Batch::sett>("sett"),
                          required<&Batch::txse>("txse")};
    }
};

// Detail reads from both forms in the tests, {"tttm":"a"} and ["b",2]. A null or absent txvs
// leaves the optional empty.
struct Detail {
    std::string tttm;
    std::optional<std::int64_t> txvs;

    static constexpr std::string_view record_name = "Detail";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{required<&Detail::tttm>("tttm"), optional<&Detail::txvs>("txvs")};
    }
};

// Wrapper's only field holds the list under XBFTXSTTS. In array form that list is its one element,
// so OrderLike can receive [[...]] as well as {"XBFTXSTTS":[...]}.
struct Wrapper {
    std::optional<std::vector<Detail>> list;

    static constexpr std::string_view record_name = "Wrapper";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&Wrapper::list>("XBFTXSTTS")};
    }
};

// OrderLike mixes required, optional and defaulted fields. The tests show that defaulted fields
// may be left off the end of an array, while a trailing optional one may not.
struct OrderLike {
    std::string date;
    std::optional<BSAction> losh;
    std::optional<PriceType> txpt;
    std::optional<std::string> comm;
    std::optional<std::int64_t> txem;
    std::optional<std::vector<Detail>> details;

    static constexpr std::string_view record_name = "OrderLike";
    static constexpr auto fields() {
        using namespace wire;
        using O = OrderLike;
        // The tests expect txem, read through Rounded, to turn 2.5 into 3. The details field, read
        // through Lenient over Wrapper::list, leaves the field empty instead of failing the
        // record.
        return std::array{required<&O::date>("date"),
                          defaulted<&O::losh, OptCode<BSAction>>("losh"),
                          defaulted<&O::txpt, OptCode<PriceType>>("txpt"),
                          optional<&O::comm>("comm"),
                          defaulted<&O::txem, Rounded>("txem"),
                          defaulted<&O::details, Lenient<&Wrapper::list>>("XBFTXSTTS")};
    }
};

// Quantities and OddQuantities are flattened into Inventory, so their keys fsda/fsdo and fsde/fsdb
// sit at Inventory's own level.
struct Quantities {
    std::int32_t a = 0;
    std::int32_t b = 0;
    static constexpr std::string_view record_name = "InventoryStock";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{required<&Quantities::a>("fsda"), required<&Quantities::b>("fsdo")};
    }
};

struct OddQuantities {
    std::int32_t a = 0;
    std::int32_t b = 0;
    static constexpr std::string_view record_name = "InventoryOdd";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{required<&OddQuantities::a>("fsde"), required<&OddQuantities::b>("fsdb")};
    }
};

// Being flattened, the stock and odd parts read from the object entries that Inventory's own
// fields leave over. field_index does not find their keys.
struct Inventory {
    std::string date;
    std::string symb;
    Quantities stock;
    OddQuantities odd;

    static constexpr std::string_view record_name = "InventoryInner";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{required<&Inventory::date>("date"), required<&Inventory::symb>("symb"),
                          flattened<&Inventory::stock>(), flattened<&Inventory::odd>()};
    }
};

// Forms exercises one field per value form. It also pairs required with a null-accepting OptCode
// and plain types whose wrong JSON kind must fail.
struct Forms {
    std::optional<OrderType> txtr;       // required, null allowed
    std::optional<std::string> exdt;     // integer-text
    std::optional<double> stpr;          // tenths
    std::optional<json::Value> raw;      // kept whole
    std::optional<Detail> nested;
    std::vector<Detail> list;
    // price, qty and fsno are plain required values. Their cases check the f64 and i64 limits, as
    // well as that null is refused even where an enum could fall back.
    double price = 0;
    std::int64_t qty = 0;
    OrderType fsno = OrderType::Stock;

    static constexpr std::string_view record_name = "Forms";
    static constexpr auto fields() {
        using namespace wire;
        using F = Forms;
        return std::array{required<&F::txtr, OptCode<OrderType>>("txtr"), defaulted<&F::exdt, IntegerText>("exdt"),
                          defaulted<&F::stpr, Tenths>("stpr"),             optional<&F::raw>("raw"),
                          optional<&F::nested>("nest"),                    required<&F::list>("list"),
                          required<&F::price>("prce"),                     required<&F::qty>("qty"),
                          required<&F::fsno>("fsno")};
    }
};

struct One {
    std::optional<json::Value> fils;
    static constexpr std::string_view record_name = "FilledResponse";
    static constexpr auto fields() {
        using namespace wire;
        return std::array{optional<&One::fils>("XBFTXFILS")};
    }
};

// A parse failure is recorded as a test failure that names the text. A default Value is then
// returned so the read under test still runs and reports its own error.
json::Value from(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : json::Value();
}

// A successful read yields "<read>" instead of a message, so a case that wrongly succeeds shows up
// in the EXPECT_EQ mismatch.
template <class R>
std::string error_reading(std::string_view text) {
    auto r = deserialize<R>(from(text));
    return r ? std::string("<read>") : r.error().message();
}

TEST(RecordReading, ReadsAnObjectByKeyAndAnArrayByPosition) {
    // The "extra" key is not declared by Batch; its nested array and object are skipped without
    // affecting the read.
    auto by_key = deserialize<Batch>(
        from(R"({"_oxtp":120,"comp":6460,"date":"20240102","extra":[1,{"x":null}],"sett":"0012345","txse":"9"})"));
    ASSERT_TRUE(by_key.has_value()) << by_key.error().message();
    EXPECT_EQ(by_key->oxtp, 120);
    EXPECT_EQ(by_key->comp, "6460");
    EXPECT_EQ(by_key->sett, "0012345");

    // Array form: the elements follow fields() order, and comp's 6460.0 still becomes "6460".
    auto by_position = deserialize<Batch>(from(R"([120,"20240102",6460.0,"0012345","9"])"));
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message();
    EXPECT_EQ(by_position->date, "20240102");
    EXPECT_EQ(by_position->comp, "6460");
    EXPECT_EQ(by_position->txse, "9");
}

TEST(RecordReading, ReportsTheRuleBreachTheRulesPick) {
    // Array length is checked against the five fields: too few fails on the count, and too many
    // fails only after all five elements read cleanly. In object form, a bad value, found in key
    // order, is reported before any missing key, which is reported in declaration order. A
    // non-container root fails naming its JSON kind.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"([1,"d",1,"s"])", "invalid length 4, expected struct BatchResult with 5 elements"},
        {R"([])", "invalid length 0, expected struct BatchResult with 5 elements"},
        {R"([1,"d",1,"s","t","u"])", "invalid length 6, expected fewer elements in array"},
        // Too long and a bad element: the element is reported.
        {R"([1,"d",1,"s",5,"u"])", "invalid type: integer `5`, expected a string"},
        {R"({"_oxtp":1,"comp":1,"date":"d","sett":"s"})", "missing field `txse`"},
        // Two keys missing: the first in declaration order.
        {R"({"_oxtp":1,"comp":1,"txse":"t"})", "missing field `date`"},
        {R"({"_oxtp":1,"sett":"s","txse":"t"})", "missing field `date`"},  // `comp` sorts first
        // Two bad values: the first in key order, whatever the declaration order.
        {R"({"_oxtp":"1","date":5,"comp":1,"sett":"s","txse":"t"})", R"(invalid type: string "1", expected i32)"},
        {R"({"sett":1,"date":5,"comp":1,"txse":"t","_oxtp":1})", "invalid type: integer `5`, expected a string"},
        {R"({"_oxtp":1,"comp":"x","date":5,"sett":"s","txse":"t"})", R"(invalid type: string "x", expected f64)"},
        // A bad value comes before a missing key.
        {R"({"_oxtp":1,"comp":1,"sett":"s","txse":7})", "invalid type: integer `7`, expected a string"},
        // Keys match byte for byte.
        {R"({"_oxtp":1,"comp":1,"DATE":"d","sett":"s","txse":"t"})", "missing field `date`"},
        {R"({"_oxtp":1.0,"comp":1,"date":"d","sett":"s","txse":"t"})", "invalid type: floating point `1`, expected i32"},
        {R"({"_oxtp":3000000000,"comp":1,"date":"d","sett":"s","txse":"t"})",
         "invalid value: integer `3000000000`, expected i32"},
        {R"({"_oxtp":null,"comp":1,"date":"d","sett":"s","txse":"t"})", "invalid type: null, expected i32"},
        {R"({"_oxtp":1,"comp":"6460","date":"d","sett":"s","txse":"t"})", R"(invalid type: string "6460", expected f64)"},
        {R"("abc")", R"(invalid type: string "abc", expected struct BatchResult)"},
        {R"(null)", "invalid type: null, expected struct BatchResult"},
        {R"(true)", "invalid type: boolean `true`, expected struct BatchResult"},
        {R"(5)", "invalid type: integer `5`, expected struct BatchResult"},
        {R"(-2.5)", "invalid type: floating point `-2.5`, expected struct BatchResult"},
    };
    // Each failing case is tagged with its input text, so the report shows which row broke.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<Batch>(text), message) << text;
}

TEST(RecordReading, OneFieldRecordsSayOneElement) {
    // With a single field the message reads "1 element" instead of "elements"; the extra-element
    // message does not change.
    EXPECT_EQ(error_reading<One>("[]"), "invalid length 0, expected struct FilledResponse with 1 element");
    EXPECT_EQ(error_reading<One>("[1,2]"), "invalid length 2, expected fewer elements in array");
    // Array form: the one element, the whole {"XBFTXFILS":[]} object, is kept as a json::Value in
    // fils.
    auto one = deserialize<One>(from(R"([{"XBFTXFILS":[]}])"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one->fils, from(R"({"XBFTXFILS":[]})"));
    // Both a null element and an object without the key leave the optional empty. A string under
    // the key is kept as it is.
    EXPECT_FALSE(deserialize<One>(from("[null]"))->fils.has_value());
    EXPECT_FALSE(deserialize<One>(from("{}"))->fils.has_value());
    EXPECT_EQ(*deserialize<One>(from(R"({"XBFTXFILS":"text"})"))->fils, "text");
}

TEST(RecordReading, DefaultedFieldsMayBeLeftOffTheEndOfAnArray) {
    // Six elements fill every position. losh and txpt go through OptCode, txem rounds from 2.5 to
    // 3, and the sixth element is the wrapper in object form.
    const auto full = deserialize<OrderLike>(from(R"(["d",1,10,"c",2.5,{"XBFTXSTTS":[{"tttm":"t"}]}])"));
    ASSERT_TRUE(full.has_value()) << full.error().message();
    EXPECT_EQ(full->losh, BSAction::Buy);
    EXPECT_EQ(full->txpt, PriceType::Market);
    EXPECT_EQ(full->txem, 3);
    ASSERT_TRUE(full->details.has_value());
    EXPECT_EQ(full->details->at(0).tttm, "t");

    // Five elements: the defaulted details position is left off, and the nulls leave the optional
    // and defaulted fields empty.
    const auto no_details = deserialize<OrderLike>(from(R"(["d",null,null,null,null])"));
    ASSERT_TRUE(no_details.has_value()) << no_details.error().message();
    EXPECT_FALSE(no_details->details.has_value());
    EXPECT_FALSE(no_details->losh.has_value());
    EXPECT_FALSE(no_details->comm.has_value());

    // Positions 1 and 2 take their defaults, the optional position 3 needs its element.
    EXPECT_EQ(error_reading<OrderLike>(R"(["d"])"), "invalid length 3, expected struct OrderLike with 6 elements");
    // An empty array fails at position 0 because date is required, so the length reported is 0.
    EXPECT_EQ(error_reading<OrderLike>(R"([])"), "invalid length 0, expected struct OrderLike with 6 elements");

    // In object form, omitted defaulted keys and a null optional both leave their fields empty.
    const auto object = deserialize<OrderLike>(from(R"({"date":"d","comm":null})"));
    ASSERT_TRUE(object.has_value());
    EXPECT_FALSE(object->comm.has_value());
    EXPECT_FALSE(object->txem.has_value());
}

// Each value below either is not a wrapper or holds a list that cannot be read whole. One bad
// Detail among good ones, as in {"txvs":1}, drops the whole list. A bare list is refused because
// the wrapper's array form needs the list as its one element. [[...],[]] has one element too many.
TEST(RecordReading, ALenientListNeverFailsItsRecord) {
    const std::string_view dropped[] = {
        R"("text")", "5", "null", "true", "{}", "[]", R"({"XBFTXSTTS":null})", R"({"XBFTXSTTS":{}})",
        R"({"XBFTXSTTS":[{"tttm":"a"},{"txvs":1},{"tttm":"c"}]})", R"({"XBFTXSTTS":"list"})",
        R"([{"tttm":"a"}])",  // the list directly, without its own key
        R"([[{"tttm":"a"}],[]])",
    };
    for (auto value : dropped) {
        // Each candidate is placed as the XBFTXSTTS value of an object that is otherwise valid, so
        // only the lenient field can differ.
        const std::string text = std::string(R"({"date":"d","XBFTXSTTS":)") + std::string(value) + "}";
        const auto r = deserialize<OrderLike>(from(text));
        ASSERT_TRUE(r.has_value()) << text << ": " << r.error().message();
        EXPECT_FALSE(r->details.has_value()) << text;
    }
    // Extra keys beside the list do not matter.
    const auto extra = deserialize<OrderLike>(from(R"({"date":"d","XBFTXSTTS":{"XBFTXSTTS":[{"tttm":"a"}],"x":1}})"));
    ASSERT_TRUE(extra->details.has_value());
    EXPECT_EQ(extra->details->size(), 1U);
    // The array form of the wrapper holds the list as its one element.
    const auto array = deserialize<OrderLike>(from(R"({"date":"d","XBFTXSTTS":[[{"tttm":"a"},["b",7]]]})"));
    ASSERT_TRUE(array->details.has_value());
    ASSERT_EQ(array->details->size(), 2U);
    EXPECT_EQ(array->details->at(1).txvs, 7);
    // An empty list is a list.
    const auto empty = deserialize<OrderLike>(from(R"({"date":"d","XBFTXSTTS":{"XBFTXSTTS":[]}})"));
    ASSERT_TRUE(empty->details.has_value());
    EXPECT_TRUE(empty->details->empty());
}

TEST(RecordReading, FlattenedPartsReadFromTheEntriesLeftOver) {
    // Keys not matched by date and symb go to the flattened parts, and the unknown "zzz" entry is
    // ignored. The test also checks that each part gets its own two keys.
    const auto r = deserialize<Inventory>(
        from(R"({"date":"d","fsda":1,"fsdb":4,"fsde":3,"fsdo":2,"symb":"2330","zzz":{"any":"thing"}})"));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->symb, "2330");
    EXPECT_EQ(r->stock.a, 1);
    EXPECT_EQ(r->stock.b, 2);
    EXPECT_EQ(r->odd.a, 3);
    EXPECT_EQ(r->odd.b, 4);

    // Errors in this order: own bad value, own missing key, stock bad value, stock missing, odd ...
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"([])", "invalid type: sequence, expected struct InventoryInner"},
        {R"({"date":"d","fsda":1,"fsdb":4,"fsde":3,"fsdo":2})", "missing field `symb`"},
        {R"({"date":"d","fsda":1,"fsdb":4,"fsde":3,"symb":"s"})", "missing field `fsdo`"},
        {R"({"date":"d","fsda":1,"fsdb":4,"fsdo":2,"symb":"s"})", "missing field `fsde`"},
        {R"({"date":"d","fsdb":4,"fsdo":2,"symb":"s"})", "missing field `fsda`"},
        {R"({"date":"d","fsda":null,"fsdo":2})", "missing field `symb`"},
        {R"({"date":null,"fsda":null,"fsdo":2})", "invalid type: null, expected a string"},
        {R"({"date":"d","fsda":1,"fsdb":4,"fsde":1.5,"fsdo":null,"symb":"s"})", "invalid type: null, expected i32"},
        {R"({"date":"d","fsda":1,"fsdb":4,"fsde":1.5,"fsdo":2,"symb":"s"})",
         "invalid type: floating point `1.5`, expected i32"},
        {R"({"date":"d","fsda":2147483648,"fsdb":4,"fsde":1,"fsdo":2,"symb":"s"})",
         "invalid value: integer `2147483648`, expected i32"},
    };
    // Each Inventory case is compared by message and tagged with its input text.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<Inventory>(text), message) << text;
}

TEST(RecordReading, EveryValueForm) {
    // The capture collects log output made during the read, so the warning about the unknown fsno
    // code can be checked below.
    logging::LogCapture capture;
    // txtr is required but its OptCode takes null. exdt's integer becomes text through
    // IntegerText, and stpr's 175000 becomes 17500.0 through Tenths. qty is the smallest i64, and
    // fsno holds a code the enum does not know.
    const auto r = deserialize<Forms>(from(
        R"({"txtr":null,"exdt":20240101,"stpr":175000,"raw":{"XBFTXFILS":[1,2]},"nest":["t",null],)"
        R"("list":[{"tttm":"a","txvs":-3},["b",null]],"prce":7,"qty":-9223372036854775808,"fsno":13})"));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->txtr.has_value());
    EXPECT_EQ(r->exdt, "20240101");
    EXPECT_EQ(r->stpr, 17500.0);
    EXPECT_EQ((*r->raw)["XBFTXFILS"][1], 2);
    EXPECT_EQ(r->nested->tttm, "t");
    ASSERT_EQ(r->list.size(), 2U);
    EXPECT_EQ(r->list[0].txvs, -3);
    EXPECT_FALSE(r->list[1].txvs.has_value());
    EXPECT_EQ(r->price, 7.0);
    EXPECT_EQ(r->qty, INT64_MIN);
    // An unknown code does not fail the read. It becomes UnSupported and logs one message under
    // utils::log_target.
    EXPECT_EQ(r->fsno, OrderType::UnSupported);
    EXPECT_EQ(capture.messages(utils::log_target), std::vector<std::string>{"13, parse OrderType UnSupported Enum"});

    // base supplies valid values for every required field, so each case below adds or replaces
    // exactly one value and fails on that alone.
    const std::string base = R"("txtr":0,"list":[],"prce":1,"qty":1,"fsno":0)";
    // IntegerText and Tenths need JSON numbers of the right kind: a float or a string fails. A
    // nested record fails on its own missing key. In list, the first bad element is reported
    // before the later {} that lacks tttm.
    const std::pair<std::string, std::string_view> cases[] = {
        {"{" + base + R"(,"nest":"x"})", R"(invalid type: string "x", expected struct Detail)"},
        {"{" + base + R"(,"nest":{}})", "missing field `tttm`"},
        {"{" + base + R"(,"exdt":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"{" + base + R"(,"exdt":"20240101"})", R"(invalid type: string "20240101", expected i64)"},
        {"{" + base + R"(,"stpr":"5"})", R"(invalid type: string "5", expected f64)"},
        {R"({"list":[],"prce":1,"qty":1,"fsno":0})", "missing field `txtr`"},
        {R"({"txtr":0,"list":{},"prce":1,"qty":1,"fsno":0})", "invalid type: map, expected a sequence"},
        {R"({"txtr":0,"list":null,"prce":1,"qty":1,"fsno":0})", "invalid type: null, expected a sequence"},
        {R"({"txtr":0,"list":[{"tttm":"a"},{"tttm":1},{}],"prce":1,"qty":1,"fsno":0})",
         "invalid type: integer `1`, expected a string"},
        {R"({"txtr":0,"list":[],"prce":"1","qty":1,"fsno":0})", R"(invalid type: string "1", expected f64)"},
        {R"({"txtr":0,"list":[],"prce":1,"qty":9223372036854775808,"fsno":0})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"txtr":0,"list":[],"prce":1,"qty":1,"fsno":null})", "invalid type: null, expected i64"},
        {R"({"txtr":"0","list":[],"prce":1,"qty":1,"fsno":0})", R"(invalid type: string "0", expected i64)"},
    };
    // Each Forms case is compared by message and tagged with its input text.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_reading<Forms>(text), message) << text;
}

TEST(RecordReading, ListsReadEveryElementOrFail) {
    // read_list accepts each element in either form. The third element's null txvs reads as empty.
    auto list = read_list<Detail>(from(R"([{"tttm":"a"},["b",2],{"tttm":"c","txvs":null}])"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3U);
    EXPECT_EQ(list->at(1).txvs, 2);
    EXPECT_TRUE(read_list<Detail>(from("[]"))->empty());
    // A map at the top is refused, and the first element that is not a record fails the whole
    // list.
    EXPECT_EQ(read_list<Detail>(from("{}")).error().message(), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_list<Detail>(from(R"([{"tttm":"a"},5])")).error().message(),
              "invalid type: integer `5`, expected struct Detail");

    // The text is built as 20000 objects each followed by a comma, and the last comma is then
    // replaced by the closing bracket. The check is that a long list is read in full.
    std::string many = "[";
    for (int i = 0; i < 20000; ++i) many += R"({"tttm":"x"},)";
    many.back() = ']';
    EXPECT_EQ(read_list<Detail>(from(many))->size(), 20000U);
}

TEST(RecordReading, FieldIndexMatchesWholeKeysExactly) {
    // field_index gives the position in fields() only for a key equal byte for byte. Case changes,
    // prefixes, extensions and the empty key give nullopt.
    EXPECT_EQ(field_index<Batch>("_oxtp"), 0U);
    EXPECT_EQ(field_index<Batch>("txse"), 4U);
    EXPECT_EQ(field_index<Batch>("comp"), 2U);
    EXPECT_EQ(field_index<Batch>("Comp"), std::nullopt);
    EXPECT_EQ(field_index<Batch>("com"), std::nullopt);
    EXPECT_EQ(field_index<Batch>("compx"), std::nullopt);
    EXPECT_EQ(field_index<Batch>(""), std::nullopt);
    // For Inventory, symb sits at index 1, and the keys of flattened parts are not indexed.
    EXPECT_EQ(field_index<Inventory>("symb"), 1U);
    EXPECT_EQ(field_index<Inventory>("fsda"), std::nullopt);
}

}  // namespace
}  // namespace sdk_core::tavik::models
