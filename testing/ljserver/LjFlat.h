// The flat interface ("/interface/flat"): form POST in, "key LF value LF" out.
#pragma once

#include "LjCall.h"

//! The request kind of a flat request: its "mode" field.
QByteArray LjFlatKind(const TLjRequest &Request);
TLjAnswer LjFlatAnswer(TLjCall &Call);
