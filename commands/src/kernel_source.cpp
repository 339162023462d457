/*
 * Turns a checked kernel request into taps in memory and, when asked, into the report on them. A
 * length of 0 means the length is searched for from the requirements; any other length goes to the
 * designer that the method and precision select. Both routes leave the taps in the caller's
 * vector, and the report is built from those taps together with the request and the search result.
 * A separate note tells the user which requirements were defaults.
 */
#include "commands/kernel_source.h"

#include <cstdio>
#include <optional>

#include "commands/commands.h"
#include "design/full_precision_sinc.h"
#include "report/message_text.h"
#include "requirements/design_report.h"
#include "requirements/kaiser_formulas.h"
#include "requirements/kernel_measurement.h"
#include "requirements/shortest_kernel.h"
#include "stream/kernel_file.h"
#include "stream/progress_line.h"

namespace brindlevar {
namespace {

// Filled by position, so the order must follow the fields of FilterRequirements; two neighbours of
// the same type would swap without a compile error.
FilterRequirements RequirementsOf(const KernelRequest& request) {
  return {request.shape.type,       request.shape.cutoff,  request.shape.upperCutoff,
          request.transition,       request.attenuationDb, request.rippleDb,
          request.wholeSampleDelay, request.bands};
}

// The method as the report names it.
std::string MethodText(const KernelRequest& request) {
  if (request.method != DesignMethod::kWindow) return DesignMethodNameOf(request.method);
  // Without a length the window comes from the requirements and not from request.shape.window, so
  // the report must name that derived window.
  if (request.length == 0) {
    const FilterRequirements requirements = RequirementsOf(request);
    // If the Kaiser attenuation exceeds the one requested, the ripple was the stricter demand.
    // With 60 dB requested and 70 dB from the formula, the text says the beta is for the ripple.
    const bool ripple = KaiserAttenuationDb(requirements) > requirements.attenuationDb;
    return "window " + WindowNameForReport(RequirementWindow(requirements)) +
           " (Kaiser's beta for the " + (ripple ? "ripple" : "attenuation") + ")";
  }
  return "window " + WindowNameForReport(request.shape.window) +
         (request.precision == DesignPrecision::kClassic ? " (classic: the batch run's chain)"
                                                         : " (full precision)");
}

// The figures are measured on the kernel's response, as the report's are.
std::string PrecisionLimitWarning(const KernelRequest& request, const std::vector<double>& kernel) {
  const KernelMeasurement measured =
      MeasureKernel(DenseMagnitude(kernel), kernel, RequirementBands(RequirementsOf(request)));
  return "equiripple, " + std::to_string(kernel.size()) +
         " taps: the optimum for these bands lies beyond what double precision resolves; the "
         "kernel attains passband deviation " +
         AtMost(measured.passbandDeviationDb) + " and stopband attenuation " +
         AtLeast(measured.stopbandAttenuationDb) + ", as a wider transition or fewer taps would";
}

// Designs for a length already known. forName opens the message of a failed design, and warnings
// may be null.
Outcome DesignOfLength(const KernelRequest& request, std::vector<double>& kernel,
                       const std::string& forName, std::vector<std::string>* warnings) {
  if (request.method == DesignMethod::kWindow && request.precision == DesignPrecision::kClassic) {
    // The classic design arrives as a file, so the callback reads the taps back from its path
    // while DesignKernelFile is still running. The taps are therefore the values as parsed from
    // that file.
    return DesignKernelFile(
        request,
        [&](const std::string& path) {
          return ReadKernelFile({path, "the designed kernel", std::nullopt}, "coefficient",
                                std::nullopt, kernel);
        },
        forName);
  }
  // The two in-memory designers are brought to one result type, so a single check below reports
  // the errors of both.
  DesignedKernel designed;
  if (request.method == DesignMethod::kWindow) {
    FullPrecisionKernel sinc = DesignFullPrecisionSinc(request.shape, request.length);
    designed.taps = std::move(sinc.taps);
    designed.error = std::move(sinc.error);
  } else {
    designed = DesignForRequirements(RequirementsOf(request), request.method, request.length);
  }
  if (!designed.ok()) {
    return Outcome::Failure(forName + ": cannot design the kernel: " + designed.error);
  }
  // The taps move before the warning is made, because the warning measures `kernel`; designed.taps
  // must not be used after this.
  kernel = std::move(designed.taps);
  if (designed.atPrecisionLimit && warnings != nullptr) {
    warnings->push_back(PrecisionLimitWarning(request, kernel));
  }
  return Outcome::Success();
}

// The search's progress line's forms, widest first.
std::vector<std::string> SearchProgressForms(std::uint64_t m, std::size_t designed) {
  // For m = 120 and 7 designs the forms run from the full sentence with \"M = 120 (7 designed)\"
  // down to \"M = 120\" alone, for narrow terminals.
  const std::string length = "M = " + std::to_string(m);
  const std::string count = std::to_string(designed) + " designed";
  return {"brindlevar: searching for the shortest kernel: " + length + " (" + count + ")",
          "brindlevar: searching: " + length + " (" + count + ")", "searching: " + length, length};
}

// The shortest kernel for the requirements, with a progress line on a
// terminal while the search takes long.
RequirementDesign SearchWithProgress(const FilterRequirements& requirements, DesignMethod method,
                                     bool shown) {
  ProgressDisplay display(shown);
  // The callback holds the display by reference, so the display must outlive the search. Due()
  // limits how often the line is redrawn, and a display that is not enabled gets an empty callback
  // instead.
  const SearchProgress progress = [&display](std::uint64_t m, std::size_t designed) {
    if (display.Due()) display.Draw(SearchProgressForms(m, designed));
  };
  RequirementDesign found =
      DesignShortestKernel(requirements, method, display.enabled() ? progress : SearchProgress{});
  // Erased before returning, so that whatever is printed next does not land on the progress line.
  display.Erase();
  return found;
}

}  // namespace

// Fills `kernel` and, if `report` is not null, the report text. Warnings are added only for a
// given length; the search does not receive the list.
Outcome DesignKernelInMemory(const KernelRequest& request, std::vector<double>& kernel,
                             std::string* report, const std::string& forName,
                             std::vector<std::string>* warnings) {
  const FilterRequirements requirements = RequirementsOf(request);
  // Declared outside the branch because the report subject below points to it.
  RequirementDesign search;
  if (request.length == 0) {
    search = SearchWithProgress(requirements, request.method, request.searchProgress);
    if (!search.kernel.ok()) {
      // Requirements that cannot be met are the user's to change, hence a usage failure without
      // forName; other search errors are ordinary failures that name what the kernel was for.
      return search.unmeetable
                 ? Outcome::UsageFailure(search.kernel.error)
                 : Outcome::Failure(forName + ": cannot design the kernel: " + search.kernel.error);
    }
    // Copied and not moved: the report gets a pointer to the whole search result, taps included.
    kernel = search.kernel.taps;
  } else if (Outcome o = DesignOfLength(request, kernel, forName, warnings); !o.ok) {
    return o;
  }
  if (report != nullptr) {
    // The requirements and the search are handed over only when they determined the kernel; for a
    // given length both pointers are null.
    const bool fromRequirements = request.length == 0;
    ReportSubject subject{request.shape.type,
                          request.shape.cutoff,
                          request.shape.upperCutoff,
                          request.transition,
                          MethodText(request),
                          request.rate,
                          fromRequirements ? &requirements : nullptr,
                          fromRequirements ? &search : nullptr};
    subject.bands = request.bands;
    subject.bandWords = request.bandWords;
    subject.defaultAttenuation = request.defaultAttenuation;
    subject.defaultTransition = request.defaultTransition;
    *report = DesignReportText(kernel, subject);
  }
  return Outcome::Success();
}

// Returns an empty string when the user gave both values, so the caller can tell that there is
// nothing to say. `taps` is the number of coefficients, not M.
std::string DefaultRequirementsNote(const KernelRequest& request, std::size_t taps) {
  if (!request.defaultAttenuation && !request.defaultTransition) return "";
  std::string chosen;
  if (request.defaultAttenuation)
    chosen = "attenuation " + FormatForMessage(request.attenuationDb) + " dB";
  if (request.defaultTransition) {
    // The transition is kept in cycles per sample and shown in Hz when a rate is known: 0.01 at
    // 48000 Hz reads as 480 Hz.
    chosen += std::string(chosen.empty() ? "" : ", ") + "transition " +
              (request.rate > 0.0 ? FormatForMessage(request.transition * request.rate) + " Hz"
                                  : FormatForMessage(request.transition)) +
              " (a quarter of the widest the cutoffs allow)";
  }
  return "no --length: designed for the default " + chosen + ", " + std::to_string(taps) +
         " taps by the " + DesignMethodNameOf(request.method) + " method";
}

}  // namespace brindlevar
