/*
 * Packs a row's texts into one string and cuts them out again by their end offsets. Each setter
 * goes through setTexts, which rebuilds the whole string.
 */
#include "platform/search/search_result.h"

#include <limits>
#include <stdexcept>

// The flag tells a summary set to "" from one never set.
std::optional<std::string_view> SPSearchResult::summary() const {
    if (!hasSummary_) return std::nullopt;
    return text(3);
}

// With "Ab", "cde", "" and "f" the ends are 2, 5, 5 and 6, so text(1) starts at 2 with length 3,
// and the empty url spans 5 to 5.
std::string_view SPSearchResult::text(int which) const {
    const uint32_t ends[] = {titleEnd_, subtitleEnd_, urlEnd_,
                             static_cast<uint32_t>(texts_.size())};
    const uint32_t begin = which == 0 ? 0 : ends[which - 1];
    return std::string_view(texts_).substr(begin, ends[which] - begin);
}

void SPSearchResult::setTitle(std::string_view title) { replaceText(0, title); }

void SPSearchResult::setSubtitle(std::string_view subtitle) { replaceText(1, subtitle); }

void SPSearchResult::setUrl(std::string_view url) { replaceText(2, url); }

void SPSearchResult::setSummary(std::string_view summary) { replaceText(3, summary); }

// An unset summary stays unset when another text changes.
void SPSearchResult::replaceText(int which, std::string_view text) {
    std::optional<std::string_view> texts[] = {title(), subtitle(), url(), summary()};
    texts[which] = text;
    setTexts(*texts[0], *texts[1], *texts[2], texts[3]);
}

void SPSearchResult::setTexts(std::string_view title, std::string_view subtitle,
                              std::string_view url, std::optional<std::string_view> summary) {
    const size_t size =
        title.size() + subtitle.size() + url.size() + (summary ? summary->size() : 0);
    // The ends are 32-bit. The check runs before any member changes, so a throw leaves the row as
    // it was.
    if (size > std::numeric_limits<uint32_t>::max())
        throw std::length_error("the texts of a result row are too long");
    // Built aside: the new texts may be views of the old ones.
    std::string texts;
    texts.reserve(size);
    texts += title;
    const auto titleEnd = static_cast<uint32_t>(texts.size());
    texts += subtitle;
    const auto subtitleEnd = static_cast<uint32_t>(texts.size());
    texts += url;
    const auto urlEnd = static_cast<uint32_t>(texts.size());
    if (summary) texts += *summary;
    // The old buffer is released only on return, after the views into it have been read.
    texts_.swap(texts);
    titleEnd_ = titleEnd;
    subtitleEnd_ = subtitleEnd;
    urlEnd_ = urlEnd;
    hasSummary_ = summary.has_value();
}
