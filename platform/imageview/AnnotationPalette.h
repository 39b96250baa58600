#pragma once
// The floating tool palette of the page viewer: one button per annotation
// tool and the colours of the next mark. Closing it with its window's close
// button is the user ending the annotation session; the viewer hiding it is
// not.

#include <QColor>
#include <QWidget>

class QButtonGroup;

namespace mirl::imageview {

class AnnotationPalette : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationPalette(QWidget* parent = nullptr);

    int tool() const;

public slots:
    // Checks the button of a tool chosen elsewhere.
    void showTool(int tool);
    // Shows the fill colour set elsewhere, without choosing it again.
    void showFillColor(const QColor& color);

signals:
    void toolChosen(int tool);
    void lineColorChosen(const QColor& color);
    void fillColorChosen(const QColor& color);
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QButtonGroup* tools_;
};

} // namespace mirl::imageview
