#include "app/window/ContentCheckWorker.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <exception>

#include "app/delivery/SendCheck.h"
#include "app/page/ImagesOutsideFolder.h"
#include "app/window/MemoTextLines.h"

namespace {

std::string_view SeverityWord(CheckSeverity severity) { return severity == CheckSeverity::Error ? "error" : "warning"; }

// The check's errors and warnings, as `corvane check` finds them. Left out are those the window has
// no control to mend (the command's header options, named as the finding's remedy) and, under the
// classic rules, the images outside the page's folder, which a box of their own has asked about.
std::vector<std::string> ContentCheckItems(const SendRunInput& input, const TStringList& imageExtensions) {
  std::vector<std::string> askedAlready;
  if (input.inlineImages == InlineImageMode::Classic)
    for (const TOutsideImage& image : FindImagesOutsideFolder(input.pageLines, input.pageFolder, imageExtensions))
      askedAlready.push_back(DescribeOutsideImage(image));
  std::vector<std::string> items;
  for (const CheckFinding& finding : CheckSend(input)) {
    if (finding.severity == CheckSeverity::Note || !finding.remedy.empty()) continue;
    if (std::ranges::any_of(askedAlready, [&](const std::string& asked) { return finding.text.starts_with(asked); }))
      continue;
    items.push_back(std::string(SeverityWord(finding.severity)) + ": " + finding.text);
  }
  return items;
}

}  // namespace

TContentCheckWorker::TContentCheckWorker(TContentCheckJob job, QObject& context, Finished finished)
    : job_(std::move(job)), context_(context), finished_(std::move(finished)) {}

TContentCheckWorker::~TContentCheckWorker() {
  if (thread_.joinable()) thread_.join();
}

void TContentCheckWorker::Start() { thread_ = std::thread([this] { Run(); }); }

void TContentCheckWorker::Run() {
  TContentCheckEnd end;
  try {
    job_.input.addressLines = MemoTextLines(job_.addressText);
    end.items = ContentCheckItems(job_.input, job_.imageExtensions);
  } catch (const std::exception& failure) {
    end.failure = failure.what();
  }
  QMetaObject::invokeMethod(&context_, [finished = finished_, end = std::move(end)] { finished(end); },
                            Qt::QueuedConnection);
}
