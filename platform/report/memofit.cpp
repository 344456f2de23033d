// Memos that show their whole text: a memo grows with its text and what
// stands below it moves down, as far as the page allows; beyond that its
// text is set smaller to fit.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform::report {

namespace {

// The text measured on one device is laid out a little differently on
// another (the printer's, the archive's): the room a memo gets is that much
// more than measured.
double withLeeway(double heightMm) { return heightMm * 1.02 + 0.4; }

bool overlapsAcross(const QRectF& a, const QRectF& b) {
    return a.left() < b.right() - 1e-6 && b.left() < a.right() - 1e-6;
}

struct Placed {
    Element* element;
    double wanted = 0; // a memo's height for its whole text (0: it keeps its height)
    double top = 0, height = 0;
};

// A memo whose text wanted more room than it had, with the room its text
// wants at its width (beyond the page's room, as much as the page holds).
struct ShortMemo {
    Element* memo;
    double needed;
};

class BandFit {
public:
    // `room`: the most a memo of the band could grow to (the page's room).
    BandFit(Band& band, bool grows, double room) : m_band(band) {
        for (const auto& e : band.elements()) {
            Placed p{e.get(), 0, e->rect.top(), e->rect.height()};
            if (e->visible && e->kind() == ElementKind::Memo && e->rect.width() > 0) {
                e->textScale = 1.0;
                const double needed = withLeeway(e->documentHeightAt(e->rect.width(), std::max(room, e->rect.height())));
                if (needed > e->rect.height() + 1e-6) {
                    p.wanted = needed;
                    m_short.push_back({e.get(), needed});
                }
            }
            if (!grows)
                p.wanted = 0;
            m_placed.push_back(p);
        }
        // In the order of their tops: what is above is placed first.
        std::stable_sort(m_placed.begin(), m_placed.end(),
                         [](const Placed& a, const Placed& b) { return a.element->rect.top() < b.element->rect.top(); });
        double lowest = 0;
        for (const Placed& p : m_placed)
            lowest = std::max(lowest, p.element->rect.bottom());
        m_spare = std::max(0.0, band.height - lowest);
    }

    bool wantsToGrow() const {
        return std::any_of(m_placed.begin(), m_placed.end(), [](const Placed& p) { return p.wanted > 0; });
    }

    // Lays the band out with every memo grown by the share `f` (0 to 1) of
    // what its text wants; returns the band's new height.
    double layOut(double f) {
        double lowest = 0;
        for (std::size_t i = 0; i < m_placed.size(); ++i) {
            Placed& e = m_placed[i];
            const QRectF& r = e.element->rect;
            double shift = 0;
            // Moved down as far as the most what stands above it and across
            // from it moved or grew (the gap between them kept).
            for (std::size_t j = 0; j < i; ++j) {
                const Placed& a = m_placed[j];
                const QRectF& ar = a.element->rect;
                if (ar.bottom() <= r.top() + 1e-6 && overlapsAcross(ar, r))
                    shift = std::max(shift, a.top + a.height - ar.bottom());
            }
            e.top = r.top() + shift;
            e.height = e.wanted > 0 ? r.height() + f * (e.wanted - r.height()) : r.height();
            lowest = std::max(lowest, e.top + e.height);
        }
        return std::max(m_band.height, lowest + m_spare);
    }

    // Keeps the layout of the last layOut.
    void apply(double height) {
        for (const Placed& p : m_placed) {
            p.element->rect.moveTop(p.top);
            p.element->rect.setHeight(p.height);
        }
        m_band.height = height;
    }

    // The memos whose text wanted more room than they had.
    const std::vector<ShortMemo>& shortMemos() const { return m_short; }
    double height() const { return m_band.height; }

private:
    Band& m_band;
    std::vector<Placed> m_placed;
    std::vector<ShortMemo> m_short;
    double m_spare = 0;
};

// The largest scale (down to the least) at which the memo's text fits its
// rectangle: laid out wider by as much and drawn smaller. `needed` is the
// room it wants at its own scale, measured already. Each try lays out no
// more of the text than the rectangle could show at that scale.
double scaleToFit(const ShortMemo& memo) {
    const double w = memo.memo->rect.width(), h = memo.memo->rect.height();
    if (memo.needed <= h + 1e-6)
        return 1.0; // the band gave it the room
    const auto fits = [&](double s) {
        return withLeeway(memo.memo->documentHeightAt(w / s, h / s)) * s <= h + 1e-6;
    };
    double lo = Report::kMinMemoTextScale, hi = 1.0;
    if (!fits(lo))
        return lo; // printed cut, with its mark
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

} // namespace

void Report::fitMemosToText() {
    const Band* header = band(BandKind::PageHeader);
    const Band* footer = band(BandKind::PageFooter);
    const double frame =
        (header && header->visible ? header->height : 0) + (footer && footer->visible ? footer->height : 0);
    const double room = page.height - page.topMargin - page.bottomMargin - frame;

    std::vector<std::unique_ptr<BandFit>> fits;
    double used = 0;
    for (const auto& b : m_bands) {
        const bool body = b->kind() != BandKind::PageHeader && b->kind() != BandKind::PageFooter;
        if (!b->visible)
            continue;
        fits.push_back(std::make_unique<BandFit>(*b, body, room));
        if (body)
            used += b->height;
    }
    const auto totalGrowth = [&](double f) {
        double g = 0;
        for (const auto& fit : fits)
            g += fit->layOut(f) - fit->height();
        return g;
    };
    const bool grows = std::any_of(fits.begin(), fits.end(), [](const auto& f) { return f->wantsToGrow(); });
    if (grows) {
        // On one page the bands share what is left of it; on more pages each
        // band may take a page of its own.
        double f = 1.0;
        if (pageLimit == 1) {
            const double left = std::max(0.0, room - used);
            if (totalGrowth(1.0) > left + 1e-6) {
                double lo = 0, hi = 1;
                for (int i = 0; i < 20; ++i) {
                    const double mid = (lo + hi) / 2;
                    (totalGrowth(mid) <= left + 1e-6 ? lo : hi) = mid;
                }
                f = lo;
            }
            for (const auto& fit : fits)
                fit->apply(fit->layOut(f));
        } else {
            for (const auto& fit : fits) {
                double g = 1.0;
                if (fit->layOut(1.0) > room + 1e-6) {
                    double lo = 0, hi = 1;
                    for (int i = 0; i < 20; ++i) {
                        const double mid = (lo + hi) / 2;
                        (fit->layOut(mid) <= room + 1e-6 ? lo : hi) = mid;
                    }
                    g = lo;
                }
                fit->apply(fit->layOut(g));
            }
        }
    }
    // What did not get the room it wanted is set smaller to fit.
    for (const auto& fit : fits)
        for (const ShortMemo& memo : fit->shortMemos())
            memo.memo->textScale = scaleToFit(memo);
}

} // namespace platform::report
