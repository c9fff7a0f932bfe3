// The SDK's error vocabulary and the texts users see for each error.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace sdk_core {
class Error;
}

namespace sdk_core::tavik::types {

// Certificate errors of login and certificate loading.
struct CertError {
    enum class Kind : std::uint8_t {
        CertFileOpenFail,  // text: why the file could not be opened
        CertFileReadError,
        KeyError,
        PasswordError,
        PrivateKeyGenerateError,
        CertExpiredError,  // text: the expiry date, not shown
        SubjectNotMatchError,
    };
    Kind kind;
    std::string text{};

    [[nodiscard]] std::string message() const;
    friend bool operator==(const CertError&, const CertError&) = default;
};

// Errors of the DMA settings file.
struct DmaError {
    enum class Kind : std::uint8_t {
        FileOpenFail,  // text: the settings file's path
        DmaFileReadError,
        SubjectNotMatchError,
    };
    Kind kind;
    std::string text{};

    [[nodiscard]] std::string message() const;
    friend bool operator==(const DmaError&, const DmaError&) = default;
};

// Local validation of orders, changes and batches.
struct OrderCheckError {
    enum class Kind : std::uint8_t {
        PriceFormatError,                // text
        QuantityLessThan1Error,          // value
        OddQuantityGreaterThan999Error,  // value
        QuantityUnitError,               // value
        QuantityExceedMax,               // value
        NoPriceError,
        HavePriceError,
        ModifyPricePriceFlagMarketChangeToOtherError,
        ModifyPricePriceFlagOtherChangeToMarketError,
        ModifyPriceParamError,
        UnsupportedUndefinedError,
        FieldEmptyError,  // text: the field name, not shown
        BatchOrderLengthTooLong,
    };
    Kind kind;
    std::string text{};
    std::int64_t value = 0;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const OrderCheckError&, const OrderCheckError&) = default;
};

// Condition-order vocabulary; nothing raises it today.
enum class ContractError : std::uint8_t {
    DateFormatError,
    OrderTypeNotMatchForContractError,
    FutOptOrderTypeNotMatchForContractError,
    PriceTypeNotMatchForContractError,
    FutOptPriceTypeNotMatchForContractError,
    MultiConditionSymbolError,
    NotSupportSpreadOrderError,
    NeedTPSLOrderTypeError,
    FutOptTPSLOrderTypeError,
    WrongTPSLPriceType,
    UnsupportedUndefinedError,
};
[[nodiscard]] std::string message(ContractError e);

// The error every public operation reports; the variant order is its tag.
class SdkError {
public:
    enum class Kind : std::uint8_t {
        AccountTypeError,
        ConfigUrlError,  // text
        EmptyTargetResponseError,
        EmptyDataError,
        ResponseParseError,  // text
        ResponseError,       // text
        LoginError2,         // text
        LoginError,
        NotLoginError,
        NoTradeAccountError,
        NoDmaIpError,
        TwoFactorLoginError,
        RealtimeError,  // text
        CertError,
        OrderCheckError,
        DmaError,
        ContractError,
        MaintenanceDataFormatError,
        CanNotModifyError,
        OtherError,  // text
    };
    using Payload = std::variant<std::monostate, std::string, types::CertError, types::OrderCheckError,
                                 types::DmaError, types::ContractError>;

    explicit SdkError(Kind kind) : kind_(kind) {}
    SdkError(Kind kind, std::string text) : kind_(kind), payload_(std::move(text)) {}
    explicit SdkError(types::CertError e) : kind_(Kind::CertError), payload_(std::move(e)) {}
    explicit SdkError(types::OrderCheckError e) : kind_(Kind::OrderCheckError), payload_(std::move(e)) {}
    explicit SdkError(types::DmaError e) : kind_(Kind::DmaError), payload_(std::move(e)) {}
    explicit SdkError(types::ContractError e) : kind_(Kind::ContractError), payload_(e) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
    // The text payload of the text-carrying variants, empty otherwise.
    [[nodiscard]] const std::string& text() const noexcept;
    // The display text the user sees.
    [[nodiscard]] std::string message() const;

    // Folds any error object into an SdkError: an SdkError inside passes unchanged,
    // anything else becomes OtherError with that error's display text.
    static SdkError from_error(sdk_core::Error error);

    friend bool operator==(const SdkError&, const SdkError&) = default;

private:
    Kind kind_;
    Payload payload_;
};

}  // namespace sdk_core::tavik::types
