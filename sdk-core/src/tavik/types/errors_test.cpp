/*
 * Checks three things: the display text for every SdkError kind, the signed decimal values in
 * OrderCheckError messages, and how from_error keeps or folds errors. Every expectation is an
 * exact string, so any change to a user-facing text must be matched here.
 */
#include "tavik/types/errors.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

namespace sdk_core::tavik::types {
namespace {

using K = SdkError::Kind;

// Each pair holds an error and its exact expected message. The ResponseError case with empty text
// expects an empty message. The CertExpiredError case carries text that must not show up in its
// message.
TEST(SdkErrorMessage, EveryVariantShowsItsText) {
    const std::pair<SdkError, std::string_view> cases[] = {
        {SdkError(K::AccountTypeError), "帳號類別錯誤"},
        {SdkError(K::ConfigUrlError, "bad url"), "ConfigUrl error, bad url"},
        {SdkError(K::EmptyTargetResponseError), "查無資料"},
        {SdkError(K::EmptyDataError), "無資料"},
        {SdkError(K::ResponseParseError, "missing field `date`"),
         "回傳格式解析失敗, 原因 missing field `date` 請洽所屬營業員"},
        {SdkError(K::ResponseError, ""), ""},
        {SdkError(K::ResponseError, "餘額不足"), "餘額不足"},
        {SdkError(K::LoginError2, "x"), "Login Error, x"},
        {SdkError(K::LoginError), "Login Error"},
        {SdkError(K::NotLoginError), "Not Login Error"},
        {SdkError(K::NoTradeAccountError), "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡"},
        {SdkError(K::NoDmaIpError), "您無申請DMA權限或與申請IP不符，請與營業員聯絡"},
        {SdkError(K::TwoFactorLoginError), "Need cert file"},
        {SdkError(K::RealtimeError, "timeout"), "Realtime Token error, timeout"},
        {SdkError(CertError{CertError::Kind::CertExpiredError, "20200101"}), "Cert Expired"},
        {SdkError(OrderCheckError{OrderCheckError::Kind::FieldEmptyError, "symbol"}),
         "Symbol should not be null and empty. Please recheck the symbol input."},
        {SdkError(DmaError{DmaError::Kind::FileOpenFail, "./dma_setting.json"}),
         "The DMA settint file location my be wrong ./dma_setting.json"},
        {SdkError(ContractError::WrongTPSLPriceType), "ConditionPriceType 錯誤"},
        {SdkError(K::MaintenanceDataFormatError), "Maintenance Data Format Error"},
        {SdkError(K::CanNotModifyError), "此單無法進行刪改，請使用委託查詢此單狀態"},
        {SdkError(K::OtherError, "plain"), "plain"},
    };
    // Each case is its own non-fatal check, so one mismatch does not hide the rest.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

// QuantityLessThan1Error with -3 shows that negative values keep their minus sign.
TEST(SdkErrorMessage, OrderCheckValuesAreSignedDecimal) {
    using OK = OrderCheckError::Kind;
    EXPECT_EQ((OrderCheckError{OK::QuantityUnitError, {}, 1500}.message()),
              "Quantity must be multiply of 1000, input is 1500");
    EXPECT_EQ((OrderCheckError{OK::QuantityLessThan1Error, {}, -3}.message()), "Quantity must >= 1, input is -3");
    EXPECT_EQ((OrderCheckError{OK::QuantityExceedMax, {}, 500000}.message()),
              "Quantity must small or equal to 499000, input is 500000");
    EXPECT_EQ((OrderCheckError{OK::PriceFormatError, "abc"}.message()), "Price should be numbers, input is abc");
}

// Only the first case passes an SdkError through unchanged. CertError and OrderCheckError, though
// they are SdkError payload types, arrive here as sdk_core::Error and fold to OtherError with
// their own message text.
TEST(SdkErrorFromError, KeepsAnSdkErrorAndFoldsEverythingElse) {
    EXPECT_EQ(SdkError::from_error(SdkError(K::NotLoginError)), SdkError(K::NotLoginError));
    EXPECT_EQ(SdkError::from_error(TransportError::ConnectionClosed),
              SdkError(K::OtherError, "Unable to make method calls because underlying connection is closed"));
    EXPECT_EQ(SdkError::from_error(TransportError::Timeout), SdkError(K::OtherError, "The event waited for never came"));
    EXPECT_EQ(SdkError::from_error(CertError{CertError::Kind::PasswordError}),
              SdkError(K::OtherError, "Certifivate Password wrong"));
    EXPECT_EQ(SdkError::from_error(OrderCheckError{OrderCheckError::Kind::QuantityUnitError, {}, 1500}),
              SdkError(K::OtherError, "Quantity must be multiply of 1000, input is 1500"));
    // A plain text error keeps just its message, "boom", as the OtherError text.
    EXPECT_EQ(SdkError::from_error(Error::text("boom", TextSource::Io)), SdkError(K::OtherError, "boom"));
}

}  // namespace
}  // namespace sdk_core::tavik::types
