# Sets of pages: page keys, where links lead, the joined and split writers.
vellumry_module(docset USES pipeline converter markdown html url images platform util LIBRARIES vellumry_icu)
