// The XML-RPC interface ("/interface/xmlrpc"): LJ.XMLRPC.getchallenge and
// LJ.XMLRPC.sessiongenerate.
#pragma once

#include "LjCall.h"

//! Reads methodName and the struct members (name -> value text) of a call;
//! tolerates a struct without the <value> wrapper. False when not well-formed.
bool LjParseXmlRpc(const QByteArray &Body, QByteArray &Method, TLjPairs &Members);
TLjAnswer LjXmlRpcAnswer(TLjCall &Call, const QByteArray &Method);
