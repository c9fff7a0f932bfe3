// The parts of an X.509 certificate that the certificate bundle reads: the serial number, the
// subject as text and the end of the validity period.
#pragma once

#include <string>

#include "cert/ber.hpp"
#include "cert/instant.hpp"

namespace sdk_core::cert::x509 {

struct CertificateFields {
    std::string serial_decimal;
    std::string subject_text;
    Instant not_after;
};

// Reads a DER certificate; fails on anything that is not one.
ber::Decoded<CertificateFields> read_certificate(ber::Bytes der);

// The string form of a Name (RFC 4514): RDNs last first, joined by ","; the pairs of one RDN
// in stored order, joined by "+"; each pair as NAME=value with escapes, or as OID=#hex of the
// value's encoding when the type has no short name here or the value is not plain text.
ber::Decoded<std::string> name_text(ber::Bytes name_der);

// A UTCTime or GeneralizedTime value.
ber::Decoded<Instant> read_time(const ber::Element& e);

}  // namespace sdk_core::cert::x509
