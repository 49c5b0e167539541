// The status page in headless Chromium: node --test tests/vantrel/web/page/browser.test.js
// Each file starts its own services and browser; they run one after the other (the idle file
// counts polls, which other browsers on a loaded machine would slow).
'use strict';

require('./demo.browser.js');
require('./robustness.browser.js');
require('./fit.browser.js');
require('./idle.browser.js');
