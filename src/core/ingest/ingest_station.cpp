#include "ingest/ingest_station.h"

namespace lyr {

class IngestStation::Impl {
 public:
  Impl(IngestOptions options, IngestObserver& observer) : options_(std::move(options)), observer_(observer) {}
  IngestOptions options_;
  IngestObserver& observer_;
};

IngestStation::IngestStation(IngestOptions options, IngestObserver& observer)
    : impl_(std::make_unique<Impl>(std::move(options), observer)) {}
IngestStation::~IngestStation() { Stop(); }
Status IngestStation::Start() { return Error::Code(kErrorInvalidParameter, "ingest station"); }
void IngestStation::Stop() {}
std::vector<RecorderIngestRow> IngestStation::Rows() const { return {}; }

}  // namespace lyr
