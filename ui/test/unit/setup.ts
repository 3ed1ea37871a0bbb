import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { uninstallMockBridge } from "../../mock/install";
import { setLanguage } from "../../src/texts/translate";

// React's act() environment flag, so state updates inside tests are flushed and not warned about.
(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out and has no scrollIntoView; scrolling is for the tests in a real engine.
if (!("scrollIntoView" in Element.prototype)) Object.assign(Element.prototype, { scrollIntoView() {} });

afterEach(() => {
  cleanup();
  uninstallMockBridge();
  setLanguage("en");
  vi.useRealTimers();
  const root = document.documentElement;
  root.removeAttribute("style");
  root.removeAttribute("class");
});
