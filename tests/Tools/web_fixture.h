#pragma once

// The fixture of the web client's tests against the fake service. Every
// test's console output, Qt messages, log files and settings files are
// checked afterwards for the secrets it names (passwords, session ids).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "Tools/webcontroller.h"
#include "tests/Tools/web_test_support.h"
#include "tests/support/fake_web_service.h"

class WebFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A controller for the fake's address (or the given options), with a
    // recorder of its answers.
    WebController& MakeController();
    WebController& MakeController(WebControllerOptions options);

    // Signs in with a scripted session id and waits until the profile list
    // that follows has come back; the fake's records and the recorder's
    // callbacks are cleared afterwards.
    void SignIn(const std::string& strSessionId = "S3ss10nId0");

    // Texts that no log, message or settings file may hold.
    void KeepSecret(const QString& strSecret);

    // Waits for the next callback and returns it.
    CallbackRecorder::Callback NextCallback();

    FakeWebService m_service;
    std::unique_ptr<WebController> m_pController;
    std::unique_ptr<CallbackRecorder> m_pRecorder;
    std::unique_ptr<MessageRecorder> m_pMessages;
    size_t m_nSeen = 0;

private:
    std::vector<QString> m_secrets;
};
