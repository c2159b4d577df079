#include "web/WebScriptCall.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>

bool IsScriptFunctionName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

std::string ScriptCallText(const std::string& function, const std::vector<std::string>& arguments)
{
    if (!IsScriptFunctionName(function))
        return {};
    QJsonArray list;
    for (const std::string& a : arguments)
        list.append(QString::fromStdString(a));
    const std::string literal = QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
    return "(function(){var f=window['" + function + "'];if(typeof f!=='function')return {ok:false};"
           "try{var v=f.apply(window," + literal + ");return {ok:true,value:(v===undefined?null:v)};}"
           "catch(e){return {ok:false};}})()";
}

std::optional<std::string> RunScriptCall(QWebEnginePage* page, const std::string& function,
                                         const std::vector<std::string>& arguments, std::chrono::milliseconds wait)
{
    const std::string script = ScriptCallText(function, arguments);
    if (!page || script.empty())
        return std::nullopt;
    // The answer may come after the wait ended: it finds the state, not this frame.
    struct State {
        bool done = false;
        QVariant answer;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    page->runJavaScript(QString::fromStdString(script), [state](const QVariant& v) {
        state->done = true;
        state->answer = v;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(wait, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        state->loop = nullptr;
    }
    if (!state->done)
        return std::nullopt;
    const QVariantMap answer = state->answer.toMap();
    if (!answer.value("ok").toBool())
        return std::nullopt;
    const QJsonValue value = QJsonValue::fromVariant(answer.value("value"));
    switch (value.type()) {
    case QJsonValue::String: return value.toString().toStdString();
    case QJsonValue::Bool: return value.toBool() ? "true" : "false";
    case QJsonValue::Double: return QString::number(value.toDouble()).toStdString();
    case QJsonValue::Array: return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object: return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    default: return std::string();
    }
}
