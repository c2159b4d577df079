/*
 * Calls a page's function by name and gives its value back as text. ScriptCallText builds a script
 * that catches errors itself and answers with an object holding ok and value; RunScriptCall runs
 * it and turns that value into a string.
 */
#include "web/WebScriptCall.h"

#include "web/WebEngineModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

bool IsScriptFunctionName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    // The name is put between single quotes without escaping, so a quote or backslash in it would
    // change the script.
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
    // JSON does the escaping: the arguments a and b"c become ["a","b\"c"], which apply takes as
    // its argument array.
    const std::string literal = QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
    return "(function(){var f=window['" + function + "'];if(typeof f!=='function')return {ok:false};"
           "try{var v=f.apply(window," + literal + ");return {ok:true,value:(v===undefined?null:v)};}"
           "catch(e){return {ok:false};}})()";
}

std::optional<std::string> RunScriptCall(KobuWebView* view, const std::string& function,
                                         const std::vector<std::string>& arguments, std::chrono::milliseconds wait)
{
    const std::string script = ScriptCallText(function, arguments);
    QVariant result;
    if (!view || script.empty() || !view->RunScript(script, wait, &result))
        return std::nullopt;
    const QVariantMap answer = result.toMap();
    if (!answer.value("ok").toBool())
        return std::nullopt;
    const QJsonValue value = QJsonValue::fromVariant(answer.value("value"));
    switch (value.type()) {
    case QJsonValue::String: return value.toString().toStdString();
    case QJsonValue::Bool: return value.toBool() ? "true" : "false";
    // QString::number keeps six significant digits, so 1234567 comes back as 1.23457e+06.
    case QJsonValue::Double: return QString::number(value.toDouble()).toStdString();
    case QJsonValue::Array: return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object: return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    // Null or undefined gives an empty string, which is still a success, unlike nullopt.
    default: return std::string();
    }
}
