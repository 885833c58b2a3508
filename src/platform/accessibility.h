#pragma once

// What a screen reader hears of the program's own controls: a command label
// is a button that can be pressed, a tab of a tab control is a page tab.
// Installed once, before the first such control is shown.
namespace Accessibility {

void install();

}  // namespace Accessibility
