#include "account/account_verification.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/core.h>

#include "json/reader.h"

namespace quorvelle::account {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInvalidVerification = "账号验证请求无效";
constexpr std::string_view kIncompleteAnswer = "账号验证响应不完整";

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

std::string_view short_trace(std::string_view trace_id) {
    return trace_id.substr(0, 8);
}

std::string_view transport_text(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTexts{{
        {"TIMEOUT", "账号验证服务响应超时；获取验证码时请先留意短信，稍后再试"},
        {"DNS_ERROR", "无法解析账号验证服务地址，请检查网络或 DNS 设置"},
        {"TLS_ERROR", "无法建立安全连接，请检查电脑日期、时间及 HTTPS 代理设置"},
        {"PROXY_ERROR", "无法通过当前代理连接账号验证服务，请检查代理设置"},
        {"CONNECT_ERROR", "账号验证连接未能建立，可点击‘反馈此问题’提交连接记录"},
        {"RESPONSE_READ_ERROR", "账号验证响应读取中断，请稍后重试"},
        {"RESPONSE_TOO_LARGE", "账号验证服务返回内容异常，可点击‘反馈此问题’"},
        {"INVALID_RESPONSE", "账号验证服务返回内容异常，可点击‘反馈此问题’"},
    }};
    for (const auto& [known, text] : kTexts)
        if (known == code)
            return text;
    if (code == kClientError)
        return "账号验证网络组件初始化失败，请重启应用后重试";
    return "账号验证请求未能完成，可点击‘反馈此问题’提交连接记录";
}

std::string_view business_text(std::string_view code) {
    if (code == "INVALID_CREDENTIALS")
        return "登录密码不正确，请重新输入账号登录密码";
    if (code == "ACCOUNT_NOT_REGISTERED")
        return "该手机号尚未注册，无法验证当前账号";
    if (code == "INVALID_CODE")
        return "短信验证码不正确或已失效，请重新获取后重试";
    if (code == "INVALID_INPUT")
        return "账号验证请求未通过校验，请重新检查登录密码或验证码；如仍失败可反馈此问题";
    return {};
}

bool is_error_code(const nlohmann::json& value) {
    if (!value.is_string())
        return false;
    const std::string& code = value.get_ref<const std::string&>();
    return code.size() < 49 && std::ranges::all_of(code, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
           });
}

bool is_verification_path(std::string_view path) {
    return path == "/v1/auth/password/login" || path == "/v1/auth/sms/send" || path == "/v1/auth/sms/verify" ||
           path == "/v1/auth/logout";
}

std::int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Result<nlohmann::json> second_route(const VerificationServices& services, std::string_view path,
                                    const std::string& body, const AuthFailure& primary,
                                    commands::Diagnostics& diagnostics) {
    const std::string& trace_id = primary.trace_id;
    diagnostics.log_event("auth.privacy_browser_started",
                          {{"traceId", trace_id}, {"path", path}, {"primaryCode", primary.code}});
    const Clock::time_point start = Clock::now();
    std::expected<SecondRouteAnswer, std::string> answer = std::unexpected(std::string(kInvalidRequest));
    if (body.size() <= kSecondRouteBodyLimit) {
        SecondRouteRequest request{"https://" + services.transport->endpoint.host +
                                       (services.transport->endpoint.port == 443
                                            ? std::string()
                                            : fmt::format(":{}", services.transport->endpoint.port)) +
                                       std::string(path),
                                   body, services.origin, services.transport->version, services.transport.get()};
        answer = services.second_route->post(request);
    }
    if (!answer) {
        diagnostics.log_event("auth.privacy_browser_failed", {{"traceId", trace_id},
                                                              {"path", path},
                                                              {"code", answer.error()},
                                                              {"elapsedMs", elapsed_ms(start)}});
        return fail(fmt::format("账号验证连接未完成，可点击‘反馈此问题’提交连接记录。（{}；诊断编号 {}）", answer.error(),
                                short_trace(trace_id)));
    }
    diagnostics.log_event("auth.privacy_browser_response", {{"traceId", trace_id},
                                                            {"path", path},
                                                            {"status", answer->status},
                                                            {"elapsedMs", elapsed_ms(start)}});
    return judge_verification_answer(answer->status, answer->body, trace_id, path, diagnostics);
}

}  // namespace

Result<nlohmann::json> judge_verification_answer(std::uint16_t status, std::string_view body,
                                                 std::string_view trace_id, std::string_view path,
                                                 commands::Diagnostics& diagnostics) {
    const nlohmann::json answer = quorvelle::json::parse_text(body, nullptr, false);
    if (answer.is_discarded()) {
        diagnostics.log_event("auth.privacy_invalid_response",
                              {{"traceId", trace_id}, {"path", path}, {"status", status}});
        return fail(status >= 500 ? fmt::format("账号验证服务暂时异常（HTTP {}），请稍后重试", status)
                                  : fmt::format("账号验证响应格式异常（HTTP {}），可点击‘反馈此问题’", status));
    }
    const bool has_error = answer.is_object() && answer.contains("error");
    if (status < 200 || status > 299 || has_error) {
        const nlohmann::json* error = has_error ? &answer["error"] : nullptr;
        const bool coded = error && error->is_object() && error->contains("code") && is_error_code((*error)["code"]);
        const std::string code = coded ? (*error)["code"].get<std::string>() : std::string("HTTP_ERROR");
        diagnostics.log_event("auth.privacy_business_error",
                              {{"traceId", trace_id}, {"path", path}, {"status", status}, {"code", code}});
        std::string text(business_text(code));
        if (text.empty()) {
            if (error && error->is_object() && error->contains("message") && (*error)["message"].is_string())
                text = (*error)["message"].get<std::string>();
            else
                text = "账号验证失败，请稍后重试";
        }
        return fail(fmt::format("{}（{}；诊断编号 {}）", text, code, short_trace(trace_id)));
    }
    if (!answer.is_object() || !answer.contains("data"))
        return fail(std::string(kIncompleteAnswer));
    return answer["data"];
}

Result<nlohmann::json> verify_account(const VerificationServices& services, std::string_view path,
                                      const nlohmann::json& body, commands::Diagnostics& diagnostics) {
    if (!is_verification_path(path) || !services.transport)
        return fail(std::string(kInvalidVerification));
    const std::string text = body.dump();
    auto exchange = execute_auth_request(*services.transport, {std::string(path), "POST", text, {}, {}}, diagnostics);
    if (exchange)
        return judge_verification_answer(exchange->status, exchange->body, exchange->trace_id, path, diagnostics);
    const AuthFailure& failure = exchange.error();
    if (failure.safe_to_fallback && failure.code != "TIMEOUT" && services.second_route != nullptr)
        return second_route(services, path, text, failure, diagnostics);
    return fail(fmt::format("{}（{}；诊断编号 {}）", transport_text(failure.code), failure.code,
                            short_trace(failure.trace_id)));
}

}  // namespace quorvelle::account
