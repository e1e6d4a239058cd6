/*
 * Holds the bare names without angle brackets, which the encoder adds when it writes a start, end
 * or empty tag.
 */
#pragma once

// Element names of the XML-RPC texts, shared by the encoder and the decoder.
inline constexpr char kMethodCallTag[] = "methodCall";
inline constexpr char kMethodNameTag[] = "methodName";
inline constexpr char kParamsTag[] = "params";
inline constexpr char kParamTag[] = "param";
inline constexpr char kValueTag[] = "value";
inline constexpr char kStringTag[] = "string";
inline constexpr char kIntTag[] = "int";
// XML-RPC allows this as a second name for int; the encoder writes integers as int.
inline constexpr char kI4Tag[] = "i4";
inline constexpr char kDoubleTag[] = "double";
inline constexpr char kBooleanTag[] = "boolean";
inline constexpr char kDateTag[] = "dateTime.iso8601";
inline constexpr char kArrayTag[] = "array";
inline constexpr char kDataTag[] = "data";
inline constexpr char kBase64Tag[] = "base64";
inline constexpr char kStructTag[] = "struct";
inline constexpr char kMemberTag[] = "member";
inline constexpr char kNameTag[] = "name";
inline constexpr char kFaultTag[] = "fault";
// In XML-RPC this and faultString are member names inside the fault's struct, not elements of
// their own.
inline constexpr char kFaultCodeTag[] = "faultCode";
inline constexpr char kFaultStringTag[] = "faultString";
