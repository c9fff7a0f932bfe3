/*
 * Builds the text users see for each error. CertError, DmaError, OrderCheckError and ContractError
 * switch on their kind and append a text or value payload only for the kinds that carry one.
 * SdkError::message returns a fixed text, its own text payload, or, for the four wrapping kinds,
 * the nested error's message through std::visit. from_error turns any sdk_core::Error into an
 * SdkError.
 */
#include "tavik/types/errors.hpp"

#include "error.hpp"

namespace sdk_core::tavik::types {

// Only CertFileOpenFail appends text; for CertExpiredError the text payload does not appear in the
// message.
std::string CertError::message() const {
    switch (kind) {
        case Kind::CertFileOpenFail: return "The cert file location my be wrong " + text;
        case Kind::CertFileReadError: return "Cert file read error";
        case Kind::KeyError: return "Certifivate Key error";
        case Kind::PasswordError: return "Certifivate Password wrong";
        case Kind::PrivateKeyGenerateError: return "Private Key Error";
        case Kind::CertExpiredError: return "Cert Expired";
        case Kind::SubjectNotMatchError: return "Cert Subject and ID error";
    }
    // Reached only for a kind outside the enum, which gives an empty text.
    return {};
}

std::string DmaError::message() const {
    switch (kind) {
        case Kind::FileOpenFail: return "The DMA settint file location my be wrong " + text;
        case Kind::DmaFileReadError: return "Cert file read error";
        case Kind::SubjectNotMatchError: return "Cert Subject and ID error";
    }
    return {};
}

std::string OrderCheckError::message() const {
    // Computed for every kind but used only by the four quantity kinds. It is signed decimal, so a
    // value of -3 gives "-3".
    const auto n = std::to_string(value);
    switch (kind) {
        // PriceFormatError reports the text payload, not value.
        case Kind::PriceFormatError: return "Price should be numbers, input is " + text;
        case Kind::QuantityLessThan1Error: return "Quantity must >= 1, input is " + n;
        case Kind::OddQuantityGreaterThan999Error: return "Quantity must < 1000, input is " + n;
        case Kind::QuantityUnitError: return "Quantity must be multiply of 1000, input is " + n;
        case Kind::QuantityExceedMax: return "Quantity must small or equal to 499000, input is " + n;
        case Kind::NoPriceError: return "Must Provide Price";
        case Kind::HavePriceError: return "Price should be empty";
        case Kind::ModifyPricePriceFlagMarketChangeToOtherError: return "MarketPrice cannot change to others";
        case Kind::ModifyPricePriceFlagOtherChangeToMarketError: return "MarketPrice cannot change from others";
        case Kind::ModifyPriceParamError: return "Not enough parameter to modify price";
        case Kind::UnsupportedUndefinedError: return "No UnSupported or UnDefined type";
        // The field name held in text is not part of this message.
        case Kind::FieldEmptyError:
            return "Symbol should not be null and empty. Please recheck the symbol input.";
        case Kind::BatchOrderLengthTooLong:
            return "Exceeded the maximum limit for batch orders per order. Please reduce the number of orders "
                   "in the batch order. Max of 100 orders.";
    }
    return {};
}

std::string message(ContractError e) {
    switch (e) {
        case ContractError::DateFormatError: return "OrderType 只支援 Stock, Margin, Short";
        case ContractError::OrderTypeNotMatchForContractError:
            return "智慧單僅接受 Stock、Margin、Short OrderType，請重新檢視輸入";
        case ContractError::FutOptOrderTypeNotMatchForContractError:
            return "智慧單僅接受 New, Close OrderType，請重新檢視輸入";
        case ContractError::PriceTypeNotMatchForContractError:
            return "PriceType 只支援 Limit, Market, LimitUp, LimitDown, Reference";
        case ContractError::FutOptPriceTypeNotMatchForContractError:
            return "PriceType 只支援 Limit, Market, RangeMarket, Reference";
        case ContractError::MultiConditionSymbolError: return "多條件的 symbol 要相同";
        case ContractError::NotSupportSpreadOrderError: return "期貨智慧下單不支援複式委託，請重新輸入委託內容";
        case ContractError::NeedTPSLOrderTypeError: return "現貨請填 ConditionOrderType";
        case ContractError::FutOptTPSLOrderTypeError: return "期貨 ConditionOrderType 請填 Close";
        case ContractError::WrongTPSLPriceType: return "ConditionPriceType 錯誤";
        case ContractError::UnsupportedUndefinedError: return "No UnSupported or UnDefined type";
    }
    return {};
}

// The function-local static gives a reference that stays valid when the payload is not a string. A
// reference into payload_ lives only as long as this SdkError.
const std::string& SdkError::text() const noexcept {
    static const std::string empty;
    const auto* s = std::get_if<std::string>(&payload_);
    return s != nullptr ? *s : empty;
}

std::string SdkError::message() const {
    switch (kind_) {
        case Kind::AccountTypeError: return "帳號類別錯誤";
        case Kind::ConfigUrlError: return "ConfigUrl error, " + text();
        case Kind::EmptyTargetResponseError: return "查無資料";
        case Kind::EmptyDataError: return "無資料";
        // For example, text "missing field `date`" gives the prefix, that text, and then the fixed
        // suffix.
        case Kind::ResponseParseError: return "回傳格式解析失敗, 原因 " + text() + " 請洽所屬營業員";
        case Kind::ResponseError: return text();
        case Kind::LoginError2: return "Login Error, " + text();
        case Kind::LoginError: return "Login Error";
        case Kind::NotLoginError: return "Not Login Error";
        case Kind::NoTradeAccountError: return "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡";
        case Kind::NoDmaIpError: return "您無申請DMA權限或與申請IP不符，請與營業員聯絡";
        case Kind::TwoFactorLoginError: return "Need cert file";
        case Kind::RealtimeError: return "Realtime Token error, " + text();
        // These four kinds share one path: the text comes from the payload's type, not from kind_.
        // The typed constructors pair each kind with its payload. A payload of monostate or
        // string, such as from SdkError(Kind::CertError), yields an empty message.
        case Kind::CertError:
        case Kind::OrderCheckError:
        case Kind::DmaError:
        case Kind::ContractError:
            return std::visit(
                [](const auto& p) -> std::string {
                    using P = std::decay_t<decltype(p)>;
                    // ContractError is a plain enum, so it goes through the free function message
                    // instead of a member.
                    if constexpr (std::is_same_v<P, types::ContractError>) {
                        return types::message(p);
                    } else if constexpr (std::is_same_v<P, std::monostate> || std::is_same_v<P, std::string>) {
                        return {};
                    } else {
                        return p.message();
                    }
                },
                payload_);
        case Kind::MaintenanceDataFormatError: return "Maintenance Data Format Error";
        case Kind::CanNotModifyError: return "此單無法進行刪改，請使用委託查詢此單狀態";
        case Kind::OtherError: return text();
    }
    return {};
}

// When error's value holds an SdkError, it is moved out unchanged. Anything else becomes
// OtherError carrying error.message(); for example, TransportError::Timeout becomes OtherError
// with "The event waited for never came".
SdkError SdkError::from_error(sdk_core::Error error) {
    if (auto* e = std::get_if<SdkError>(&error.value())) return std::move(*e);
    return SdkError(Kind::OtherError, error.message());
}

}  // namespace sdk_core::tavik::types
