/*
 * Hands out access keys one level at a time: giveKeys makes the captions of one menu differ among
 * themselves, then enters the submenus through giveAccessKeys, so a letter may recur on another
 * level. For a menu bar an F10 shortcut is added to its window as well.
 */
#include "ui/menukeys.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>

namespace platform::ui {

QChar accessKey(const QString& caption) {
    // In "Save && E&xit" the pair is jumped over and the result is X. An ampersand at the very end
    // marks nothing, so the loop stops before it.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i; // an ampersand of the text
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return {};
}

namespace {

// The caption without its access-key mark ("&&" stays).
QString withoutAccessKey(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
            if (caption[i + 1] == QLatin1Char('&')) {
                out += QLatin1String("&&");
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

void giveKeys(const QList<QAction*>& captions) {
    QSet<QChar> used;
    QList<QAction*> without;
    // Keys already chosen are claimed before new ones are given out, so a new key cannot take one
    // that a later caption brings along.
    for (QAction* a : captions) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        const QChar key = accessKey(a->text());
        if (!key.isNull() && !used.contains(key))
            used.insert(key);
        else
            without << a;
    }
    for (QAction* a : without) {
        const QString plain = withoutAccessKey(a->text());
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (plain[i] == QLatin1Char('&')) {
                ++i; // "&&"
                continue;
            }
            if (!plain[i].isLetterOrNumber() || used.contains(plain[i].toUpper()))
                continue;
            used.insert(plain[i].toUpper());
            a->setText(plain.left(i) + QLatin1Char('&') + plain.mid(i));
            break;
        }
    }
    for (QAction* a : captions)
        if (a->menu())
            giveAccessKeys(a->menu());
}

} // namespace

void giveAccessKeys(QMenu* menu) {
    if (menu)
        giveKeys(menu->actions());
}

void giveAccessKeys(QMenuBar* bar) {
    if (!bar)
        return;
    giveKeys(bar->actions());
    QWidget* window = bar->window();
    // The object name tells that an earlier call made the shortcut. Two F10 shortcuts in one
    // window would be ambiguous to Qt, and activated would not be emitted.
    if (window->findChild<QShortcut*>(QStringLiteral("MenuBarKey"), Qt::FindDirectChildrenOnly))
        return;
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    f10->setObjectName(QStringLiteral("MenuBarKey"));
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        // The actions are read at the key press, so menus hidden or disabled by then are passed
        // over.
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->isEnabled() && a->menu()) {
                bar->setActiveAction(a);
                return;
            }
    });
}

} // namespace platform::ui
