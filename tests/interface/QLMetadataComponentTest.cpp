// The metadata editor: layout of the picture and the rows, locked records, growth to fit the
// description, edits going into the record with their callback, and the default author.

#include "interface/QLMetadataComponent.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "interface/QLCommandIds.h"
#include "interface/QLLookAndFeel.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLImageChunk.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace quorlane {
namespace metadata_component_test {

juce::String text(const QLSmartPtr<QLString>& s)
{
    return s.get() != nullptr && s->getLength() > 0 ? juce::String::fromUTF8(s->getStorage(), s->getLength())
                                                    : juce::String();
}

/** The editor's children, found by type and order (labels: name, author, date). */
struct Children
{
    explicit Children(juce::Component& editor)
        : picture(test::findChild<juce::ImageComponent>(editor)),
          name(test::findChild<juce::Label>(editor, 0)),
          author(test::findChild<juce::Label>(editor, 1)),
          date(test::findChild<juce::Label>(editor, 2)),
          description(test::findChild<juce::TextEditor>(editor))
    {
    }
    bool complete() const
    {
        return picture != nullptr && name != nullptr && author != nullptr && date != nullptr && description != nullptr;
    }
    juce::ImageComponent* picture;
    juce::Label* name;
    juce::Label* author;
    juce::Label* date;
    juce::TextEditor* description;
};

/** A record with the texts given and, when pictureWidth > 0, an opaque picture of that size. */
QLSmartPtr<QLMetaData> makeRecord(const char* name, const char* author, const char* description, bool locked,
                                  int pictureWidth = 0, int pictureHeight = 0)
{
    QLSmartPtr<QLMetaData> record(new QLMetaData());
    record->setName(QLString(name));
    record->setAuthor(QLString(author));
    record->setDescription(QLString(description));
    if (pictureWidth > 0)
    {
        juce::Image image(juce::Image::ARGB, pictureWidth, pictureHeight, true);
        image.clear(image.getBounds(), juce::Colours::red);
        record->setImageRiff(ql_riffFromImage(image));
    }
    if (locked)
        record->setLocked(1, QLString(""));
    return record;
}

/** Counts the editor's callbacks and the command messages it sends its resize listener. */
struct Owner : juce::Component
{
    void handleCommandMessage(int id) override
    {
        if (id == QL_CMD_FIT_METADATA)
            ++fits;
    }
    int changes = 0;
    int fits = 0;
};

class QLMetadataComponentTest : public ::testing::Test
{
protected:
    QLMetadataComponentTest() { props.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "Ada"); }

    /** An editor of that size with the plug-in's look-and-feel, reporting to owner. */
    std::unique_ptr<QLMetadataComponent> makeEditor(int width, int height)
    {
        auto editor = std::make_unique<QLMetadataComponent>(&props);
        editor->setLookAndFeel(&laf);
        editor->setSize(width, height);
        editor->setContentChangeCallback([this] { ++owner.changes; });
        editor->setResizeListener(&owner);
        return editor;
    }
    void TearDown() override
    {
        test::pumpMessages();   // the editors' own command messages
    }

    QLAppPersistentProps props{"LumivaneTest", "LumivaneTest"};
    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    Owner owner;
};

//==== layout ====

TEST_F(QLMetadataComponentTest, LayoutFitsThePictureAndMovesRowsBelowItToTheLeft)
{
    using R = juce::Rectangle<int>;
    struct Row
    {
        const char* name;
        int width, height;                 // the component's size
        int pictureWidth, pictureHeight;   // 0: no picture of its own
        bool locked;
        const char* recordName;
        const char* recordAuthor;
        R picture;                       // empty: hidden
        R nameRow, authorRow, dateRow;   // empty: hidden
        int descriptionTop;
        float nameFont, authorFont, dateFont;
    };
    // Every row ends at the component's right edge: one that starts beside the picture is
    // narrower by the picture's column (a wider one runs its editor off the component while
    // the name is typed).
    const Row rows[] = {
        // 500 x 89 in 300 x 400: half the width, height 150 / (500 / 89) truncated.
        {"WidePicture", 300, 400, 500, 89, false, "Bank", "Ada", R(0, 0, 150, 26), R(152, 0, 148, 21),
         R(152, 21, 148, 18), R(0, 39, 300, 9), 48, 19.0f, 16.0f, 9.0f},
        // Image 41 (66 x 25) for a record without a picture; 150 wide: lines of 15, font 13.
        {"NarrowNoPicture", 150, 300, 0, 0, false, "Bank", "Ada", R(0, 0, 66, 25), R(68, 0, 82, 18),
         R(68, 18, 82, 15), R(0, 33, 150, 7), 40, 16.0f, 13.0f, 7.0f},
        // 100 x 400 in 300 x 200: half the height, width 100 x (100 / 400).
        {"TallPicture", 300, 200, 100, 400, false, "", "", R(0, 0, 25, 100), R(27, 0, 273, 21), R(27, 21, 273, 18),
         R(27, 39, 273, 9), 102, 19.0f, 16.0f, 9.0f},
        // Locked, no picture, empty name and author: only the date row, at the top left.
        {"LockedBare", 300, 400, 0, 0, true, "", "", R(), R(), R(), R(0, 0, 300, 9), 9, 0.0f, 0.0f, 9.0f},
        // Locked with a picture and an author but no name: the author row moves up.
        {"LockedNoName", 300, 400, 40, 40, true, "", "Ada", R(0, 0, 40, 40), R(), R(42, 0, 258, 18),
         R(42, 18, 258, 9), 42, 0.0f, 16.0f, 9.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto editor = makeEditor(row.width, row.height);
        editor->setMetaData(makeRecord(row.recordName, row.recordAuthor, "A description.", row.locked,
                                       row.pictureWidth, row.pictureHeight));
        const Children c(*editor);
        ASSERT_TRUE(c.complete());
        auto& picture = *c.picture;
        auto& name = *c.name;
        auto& author = *c.author;
        auto& date = *c.date;
        auto& description = *c.description;

        EXPECT_EQ(name.getName(), "(no name)");
        EXPECT_EQ(author.getName(), "(no author)");
        EXPECT_EQ(date.getName(), "(no source)");
        EXPECT_EQ(picture.isVisible(), !row.picture.isEmpty());
        if (!row.picture.isEmpty())
        {
            EXPECT_EQ(picture.getBounds(), row.picture);
        }
        EXPECT_EQ(name.isVisible(), !row.nameRow.isEmpty());
        if (!row.nameRow.isEmpty())
        {
            EXPECT_EQ(name.getBounds(), row.nameRow);
            EXPECT_FLOAT_EQ(name.getFont().getHeight(), row.nameFont);
            EXPECT_TRUE(name.getFont().isBold());
        }
        EXPECT_EQ(author.isVisible(), !row.authorRow.isEmpty());
        if (!row.authorRow.isEmpty())
        {
            EXPECT_EQ(author.getBounds(), row.authorRow);
            EXPECT_FLOAT_EQ(author.getFont().getHeight(), row.authorFont);
            EXPECT_TRUE(author.getFont().isItalic());
        }
        EXPECT_TRUE(date.isVisible());
        EXPECT_EQ(date.getBounds(), row.dateRow);
        EXPECT_FLOAT_EQ(date.getFont().getHeight(), row.dateFont);
        EXPECT_TRUE(description.isVisible());
        EXPECT_EQ(description.getY(), row.descriptionTop);
        EXPECT_EQ(description.getX(), 0);
        EXPECT_EQ(description.getWidth(), row.width - 35);
        EXPECT_EQ(editor->getAdvisedHeight(), description.getBottom());
        EXPECT_EQ(editor->getHeight(), row.height);   // short descriptions: no growth
        editor->setLookAndFeel(nullptr);
    }
}

TEST_F(QLMetadataComponentTest, TheComponentGrowsToFitTheDescriptionAndALockedEmptyOneIsHidden)
{
    auto editor = makeEditor(300, 60);
    const juce::String longText = juce::String::repeatedString("many words of description ", 60);
    editor->setMetaData(makeRecord("Bank", "Ada", longText.toRawUTF8(), false));
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    auto& description = *c.description;
    EXPECT_GT(description.getHeight(), 100);
    EXPECT_EQ(description.getHeight(), description.getTextHeight() + description.getBorder().getTopAndBottom());
    EXPECT_EQ(editor->getHeight(), description.getBottom() + 5);
    EXPECT_EQ(editor->getAdvisedHeight(), description.getBottom());

    editor->setMetaData(makeRecord("Bank", "Ada", "", true));
    EXPECT_FALSE(description.isVisible());

    editor->setMetaData(QLSmartPtr<QLMetaData>());   // no record: nothing but the message
    for (juce::Component* c : editor->getChildren())
    {
        if (dynamic_cast<juce::ImageButton*>(c) == nullptr)
        {
            EXPECT_FALSE(c->isVisible()) << c->getName();
        }
    }
    editor->setLookAndFeel(nullptr);
}

TEST_F(QLMetadataComponentTest, ADamagedPictureShowsAsAnEmptyPictureAndKeepsTheRowsBesideIt)
{
    auto editor = makeEditor(300, 400);
    QLSmartPtr<QLMetaData> record = makeRecord("Bank", "Ada", "Words", false);
    QLSmartPtr<QLRiffPacker> damaged(new QLRiffPacker(QLImageChunk::kRootId));   // no size, no pixels
    record->setImageRiff(damaged);
    editor->setMetaData(record);
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    EXPECT_FALSE(c.picture->getImage().isValid());
    EXPECT_EQ(c.picture->getBounds(), juce::Rectangle<int>(0, 0, 0, 0));
    EXPECT_EQ(c.name->getX(), 2);
    EXPECT_TRUE(c.description->isVisible());
    editor->setLookAndFeel(nullptr);
}

TEST_F(QLMetadataComponentTest, TheHelpButtonFollowsTheSettingAndDoesNothing)
{
    props.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, true);
    auto editor = makeEditor(300, 400);
    auto* help = test::findChild<juce::ImageButton>(*editor);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->getTooltip(), "Context Help");
    EXPECT_EQ(help->getBounds(), juce::Rectangle<int>(259, 0, 19, 19));

    editor->setMetaData(makeRecord("Bank", "Ada", "Words", false));
    test::pumpMessages();   // QL_CMD_UPDATE_WIDGETS gives it its picture
    EXPECT_TRUE(help->getNormalImage().isValid());
    help->triggerClick();
    test::pumpMessages();
    EXPECT_EQ(owner.changes, 0);

    props.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false);
    editor->postCommandMessage(QL_CMD_HELP_BUTTONS);
    test::pumpMessages();
    EXPECT_FALSE(help->isVisible());
    editor->setLookAndFeel(nullptr);
}

//==== editing ====

TEST_F(QLMetadataComponentTest, EditsGoIntoTheSharedRecordWithADateAndACallbackOnlyWhenAFieldChanged)
{
    auto editor = makeEditor(300, 400);
    QLSmartPtr<QLMetaData> record = makeRecord("Bank", "Ada", "Old words", false);
    editor->setMetaData(record);
    test::pumpMessages();
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    auto& name = *c.name;
    auto& author = *c.author;
    auto& description = *c.description;
    EXPECT_TRUE(text(record->getLastModDate()).isEmpty());
    EXPECT_EQ(owner.changes, 0);   // showing a record writes nothing

    name.setText("Renamed", juce::sendNotificationSync);
    EXPECT_EQ(text(record->getName()), "Renamed");
    EXPECT_TRUE(text(record->getLastModDate()).endsWith("\n"));
    EXPECT_EQ(owner.changes, 1);

    author.setText("Grace", juce::sendNotificationSync);
    EXPECT_EQ(text(record->getAuthor()), "Grace");
    EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kDefaultMetaAuthor), "Grace");
    EXPECT_EQ(owner.changes, 2);

    description.setText("New words", false);
    editor->textEditorFocusLost(description);
    EXPECT_EQ(text(record->getDescription()), "New words");
    EXPECT_EQ(owner.changes, 3);
    // The component is made to fit the edited text (the relayout that the new size starts
    // applies the row font, so the text may have grown by a pixel or two since).
    EXPECT_GE(editor->getHeight(), description.getBottom());
    EXPECT_LE(editor->getHeight(), description.getBottom() + 25);
    test::pumpMessages();
    EXPECT_EQ(owner.fits, 1);

    // Focus moving away again, or Escape, with the text as it is: nothing written.
    editor->textEditorFocusLost(description);
    editor->textEditorEscapeKeyPressed(description);
    EXPECT_EQ(owner.changes, 3);
    test::pumpMessages();
    EXPECT_EQ(owner.fits, 3);
    editor->setLookAndFeel(nullptr);
}

TEST_F(QLMetadataComponentTest, AClickOnTheDescriptionOpensItForEditingUntilItLosesFocus)
{
    auto editor = makeEditor(300, 400);
    editor->setMetaData(makeRecord("Bank", "Ada", "Words", false));
    test::pumpMessages();
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    auto& description = *c.description;
    auto takesClicks = [&] {
        bool self = false, children = false;
        description.getInterceptsMouseClicks(self, children);
        return self && children;
    };
    test::paintComponent(*editor);   // the last painted area: the whole component
    const int shortHeight = description.getHeight();
    EXPECT_FALSE(takesClicks());

    editor->mouseDown(test::mouseEventAt(*editor, {150.0f, 10.0f}));   // on the name row
    EXPECT_FALSE(takesClicks());
    EXPECT_EQ(description.getHeight(), shortHeight);

    const juce::Point<float> inside = description.getBounds().getCentre().toFloat();
    editor->mouseDown(test::mouseEventAt(*editor, inside));
    EXPECT_TRUE(takesClicks());
    EXPECT_EQ(description.getBottom(), editor->getHeight());

    editor->textEditorFocusLost(description);
    EXPECT_FALSE(takesClicks());
    EXPECT_EQ(owner.changes, 0);   // the text is as it was
    test::pumpMessages();
    // Laid out again: the text and the field's border.
    EXPECT_EQ(description.getHeight(), description.getTextHeight() + description.getBorder().getTopAndBottom());
    editor->setLookAndFeel(nullptr);
}

// The user opens the description after only a small part of the editor was last repainted
// (a date, a caret), types more than the field showed, and moves on: every row of the text,
// the first and the last, shows whole inside the field, and the field and the date row lie
// inside the editor.
TEST_F(QLMetadataComponentTest, AfterADescriptionEditEveryRowOfItShowsWhole)
{
    auto editor = makeEditor(270, 120);
    editor->setMetaData(makeRecord("Bank", "Ada", "", false));
    test::pumpMessages();
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    auto& description = *c.description;
    {
        // A repaint of the top rows only.
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        g.reduceClipRegion(0, 0, editor->getWidth(), 30);
        editor->paintEntireComponent(g, true);
    }
    editor->mouseDown(test::mouseEventAt(*editor, description.getBounds().getCentre().toFloat()));
    EXPECT_EQ(description.getBottom(), editor->getHeight());   // open down to the editor's bottom
    description.insertTextAtCaret(juce::String::repeatedString("a warm pad with slow strings ", 8));
    editor->textEditorFocusLost(description);
    test::pumpMessages();

    const juce::Rectangle<int> text = description.getTextBounds({0, description.getTotalNumChars()}).getBounds();
    EXPECT_TRUE(description.getLocalBounds().contains(text))
        << "text " << text.toString() << " in a field of " << description.getLocalBounds().toString();
    EXPECT_TRUE(editor->getLocalBounds().contains(description.getBounds()));
    EXPECT_TRUE(editor->getLocalBounds().contains(c.date->getBounds()));
    editor->setLookAndFeel(nullptr);
}

TEST_F(QLMetadataComponentTest, ALockedRecordIsNotEditableAndLosingFocusKeepsItsDate)
{
    auto editor = makeEditor(300, 400);
    QLSmartPtr<QLMetaData> record = makeRecord("Bank", "Ada", "Words", true);
    editor->setMetaData(record);
    test::pumpMessages();   // QL_CMD_UPDATE_WIDGETS applies the lock
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    auto& description = *c.description;
    EXPECT_TRUE(description.isReadOnly());
    EXPECT_FALSE(c.name->isEditableOnSingleClick());
    EXPECT_FALSE(c.author->isEditableOnSingleClick());

    editor->textEditorFocusLost(description);
    EXPECT_TRUE(text(record->getLastModDate()).isEmpty());
    EXPECT_EQ(owner.changes, 0);

    editor->setMetaData(makeRecord("Other", "Ada", "Words", false));
    test::pumpMessages();
    EXPECT_FALSE(description.isReadOnly());
    EXPECT_TRUE(c.name->isEditableOnSingleClick());
    editor->setLookAndFeel(nullptr);
}

TEST_F(QLMetadataComponentTest, AnAuthorTypedBecomesTheAuthorOfEditorsMadeLater)
{
    auto first = makeEditor(300, 400);
    EXPECT_EQ(text(first->getMetaData()->getAuthor()), "Ada");
    EXPECT_EQ(text(first->getMetaData()->getName()), "(unnamed)");

    first->setMetaData(makeRecord("Bank", "Ada", "", false));
    const Children c(*first);
    ASSERT_TRUE(c.complete());
    c.author->setText("Hedy", juce::sendNotificationSync);
    auto later = makeEditor(300, 400);
    EXPECT_EQ(text(later->getMetaData()->getAuthor()), "Hedy");
    first->setLookAndFeel(nullptr);
    later->setLookAndFeel(nullptr);
}

//==== drawing ====

TEST_F(QLMetadataComponentTest, PlaceholdersShowForEmptyFieldsOfAnUnlockedRecordOverTheirBackdrops)
{
    // Ink beyond the backdrops' left ends: a placeholder for "", nothing for a blank " ".
    auto ink = [](const juce::Image& image, juce::Rectangle<int> area) {
        const juce::Colour backdrop = image.getPixelAt(area.getRight() - 1, area.getY());
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += image.getPixelAt(x, y) != backdrop ? 1 : 0;
        return differing;
    };
    struct Row
    {
        const char* text;
        bool placeholders;
    };
    for (const Row row : {Row{"", true}, Row{" ", false}})
    {
        SCOPED_TRACE(::testing::Message() << "'" << row.text << "'");
        auto editor = makeEditor(300, 200);
        editor->setMetaData(makeRecord(row.text, "Ada", row.text, false));
        test::pumpMessages();   // the colours
        const juce::Image image = test::paintComponent(*editor);
        const Children c(*editor);
        ASSERT_TRUE(c.complete());
        const juce::Rectangle<int> name = c.name->getBounds();
        const juce::Rectangle<int> description = c.description->getBounds();
        ASSERT_GT(description.getHeight(), 4);
        // Below the component's 2-pixel outline, right of the name's backdrop.
        EXPECT_EQ(ink(image, name.withTrimmedLeft(20).withTrimmedTop(3).withWidth(80)) > 0, row.placeholders);
        EXPECT_EQ(ink(image, description.withTrimmedLeft(6).reduced(0, 1).withWidth(100)) > 0, row.placeholders);
        editor->setLookAndFeel(nullptr);
    }
}

// A record from a bank passed between users may hold texts that are not well-formed UTF-8. The
// editor shows each ill-formed part as U+FFFD and draws it; showing it, and leaving the fields as
// shown, writes nothing back, so the record keeps its own bytes.
TEST_F(QLMetadataComponentTest, TextsThatAreNotWellFormedShowWithReplacementsAndStayAsTheyWere)
{
    const juce::String fffd = juce::String::charToString(static_cast<juce::juce_wchar>(0xFFFD));
    const std::string name = "Pad \xE0\x81\x99\xC0\xAF";   // overlong forms
    const std::string author = "\xED\xA0\x80"
                               "Ada";                    // a surrogate half
    const std::string description = "slow \xE2\x82";     // cut short
    const std::string date = "Mon \xF4\x90\x80\x80\n";   // above U+10FFFF
    QLSmartPtr<QLMetaData> record(new QLMetaData());
    auto raw = [](const std::string& bytes) {
        QLString s;
        s.AssignFrom(bytes.data(), static_cast<int>(bytes.size()));
        return s;
    };
    record->setName(raw(name));
    record->setAuthor(raw(author));
    record->setDescription(raw(description));
    // The date is only ever read from a record's chunk.
    const QLSmartPtr<QLRiffPacker> written = record->getRiff();
    QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(written->getId()));
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(written->getChildCount()); ++i)
        tree->addChild(written->getChildAt(i)->getId() == ql_fourcc("time") ? raw(date).getRiff(ql_fourcc("time")) : written->getChildAt(i));
    record->setRiff(tree);

    auto editor = makeEditor(300, 400);
    editor->setMetaData(record);
    test::pumpMessages();
    const Children c(*editor);
    ASSERT_TRUE(c.complete());
    EXPECT_EQ(c.name->getText(), "Pad " + fffd + fffd + fffd + fffd + fffd);
    EXPECT_EQ(c.author->getText(), fffd + fffd + fffd + "Ada");
    EXPECT_EQ(c.description->getText(), "slow " + fffd);
    EXPECT_EQ(c.date->getText(), "Mon " + fffd + fffd + fffd + fffd + "\n");
    EXPECT_TRUE(test::paintComponent(*editor).isValid());

    c.name->setText(c.name->getText(), juce::sendNotificationSync);
    editor->textEditorFocusLost(*c.description);
    EXPECT_EQ(owner.changes, 0);
    EXPECT_EQ(record->getName()->getLength(), static_cast<int>(name.size()));
    EXPECT_EQ(std::string(record->getName()->getStorage()), name);
    EXPECT_EQ(std::string(record->getDescription()->getStorage()), description);
    editor->setLookAndFeel(nullptr);
}

}   // namespace metadata_component_test
}   // namespace quorlane
