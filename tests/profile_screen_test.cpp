// The terms checkbox and the initials of names.
#include "ui/widget_fixture.h"

#include "profile_screen.h"
#include "url_launcher.h"

namespace {

TEST(Initials, FirstGraphemeOfTheFirstTwoWordsUpperCased)
{
    // Words are split at runs of whitespace, tabs and newlines included, so outer and repeated
    // spaces add nothing. The first row has three words and the third is ignored. A blank name
    // gives no initials, and a single word gives one.
    const struct {
        QString name, initials;
    } cases[] = {
        {QStringLiteral("  ana   maría \t lópez  "), QStringLiteral("AM")},
        {QStringLiteral("ana"), QStringLiteral("A")},
        {QString(), QString()},
        {QStringLiteral(" \n "), QString()},
        {QStringLiteral("élan vital"), QStringLiteral("ÉV")},
        // A letter with a combining accent and a joined emoji are one character each.
        {QStringLiteral("e\u0301mile zola"), QStringLiteral("E\u0301Z")},
        {QStringLiteral("\U0001F469\u200D\U0001F393 ramos"), QStringLiteral("\U0001F469\u200D\U0001F393R")},
        {QStringLiteral("\U0001D49C lpha"), QStringLiteral("\U0001D49CL")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(profile_screen::_initials(c.name), c.initials) << c.name.toStdString();
}

// Catches link openings and value changes in lists, so the tests can click the checkbox without
// starting a browser.
class TermsCheckboxTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        url_launcher::setWebSiteForTests(QStringLiteral("https://site.test/"));
        // The callback captures the fixture, so TearDown has to remove it before the fixture goes
        // away. Returning true reports the link as opened.
        url_launcher::setLauncherForTests([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        url_launcher::setLauncherForTests({});
        url_launcher::setWebSiteForTests(std::nullopt);
        UiTest::TearDown();
    }

    TermsCheckbox *make(bool value, bool enabled)
    {
        changes.clear();
        // The callback only notes the value asked for and does not set it on the box, so a test
        // has to call setValue() itself.
        auto *box = new TermsCheckbox(value, enabled, [this](bool v) { changes.append(v); });
        // The height is asked for at the same 420 width the box gets, so a sentence that wraps
        // still fits.
        place(box, QRect(10, 10, 420, box->heightForWidth(420)));
        return box;
    }

    static void tap(QWidget *w, QPointF at) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }

    QList<bool> changes;
    QList<QUrl> opened;
};

TEST_F(TermsCheckboxTest, TheBoxAndTheSentenceToggleTheLinkOpensThePolicy)
{
    TermsCheckbox *box = make(false, true);
    const QRectF link = box->linkRect();
    ASSERT_FALSE(link.isEmpty());

    tap(box, box->boxRect().center());
    tap(box, QPointF(box->boxRect().right() + 14, box->boxRect().center().y())); // on "Acepto la "
    // Both taps ask for true, because the box's value is still false after the first one.
    EXPECT_EQ(changes, (QList<bool>{true, true})) << "the owner passes the value back in";
    EXPECT_FALSE(box->value());
    box->setValue(true);
    tap(box, box->boxRect().center());
    EXPECT_EQ(changes.last(), false);

    // Counted just before the click on the link, so the check covers that click alone.
    const int before = int(changes.size());
    tap(box, link.center());
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://site.test/privacidad"))}));
    EXPECT_EQ(changes.size(), before) << "the link does not toggle";
}

TEST_F(TermsCheckboxTest, DisabledOnlyOpensTheLink)
{
    TermsCheckbox *box = make(false, false);
    // Neither the box nor the words beside it may report a change while disabled, but the policy
    // must stay readable.
    tap(box, box->boxRect().center());
    tap(box, QPointF(box->boxRect().right() + 14, box->boxRect().center().y()));
    EXPECT_TRUE(changes.isEmpty());
    tap(box, box->linkRect().center());
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(TermsCheckboxTest, TheLinkFollowsTheLanguage)
{
    TermsCheckbox *box = make(false, true);
    // The link's place depends on the translated sentence. It is read again after the language
    // changes, since a click at the old place could miss the link.
    const QRectF spanish = box->linkRect();
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(box->accessibleName(), QStringLiteral("I accept the Privacy Policy."));
    EXPECT_NE(box->linkRect(), spanish);
    tap(box, box->linkRect().center());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
