#pragma once

#include <QPushButton>

namespace gui {

// A push button whose caption breaks between words onto as many lines as its
// width needs, so that a narrow window shows every caption whole instead of
// clipping it; with room enough it is the plain one-line button. text() stays
// the caption as given (the breaks exist only on screen).
//
// Its preferred width is the caption on one line; its minimum width is that
// of its widest word, so a layout squeezes it no further; its height follows
// its width (the number of lines).
class CaptionButton : public QPushButton {
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The caption as shown at `width`: the fewest words moved to a next line
    // for each line to fit, never a word cut.
    QString wrapped(int width) const;
    // The room the caption needs as shown at the button's current width;
    // within size() when it shows whole.
    QSize shown_caption_size() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style asks for `text` with the button's padding and frame.
    QSize size_for(const QString& text) const;
};

} // namespace gui
