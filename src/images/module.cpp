// Module placeholder; real sources follow.
namespace vellumry {}
