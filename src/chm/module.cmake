# CHM help files as one reader of a set.
vellumry_module(chm USES docset pipeline content css converter markdown html url encoding images platform util
                LIBRARIES vellumry_icu)
