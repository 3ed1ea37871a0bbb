import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { commandApi } from "../../api/commandApi";
import type { RoutingRule } from "../../api/types";
import { Button } from "../../components/Button";
import { useStore } from "../../store/AppStore";
import { setLanguage, translate } from "../../texts/translate";
import { builtinPresets, fetchPresetFile, missingPresetRules, type RoutingPreset } from "../routing/presets";
import { unusedId } from "../routing/ruleIds";
import { spotlightPolygon, tooltipPlacement, type TargetRect } from "./tourGeometry";
import { measureDelayMs, spotlightSteps, stepChangeMs, stepPages, stepTargets, stepTexts, tourSteps } from "./tourSteps";

const lastStep = tourSteps.length - 1;
const builtinAdsPreset = builtinPresets.find((preset) => preset.id === "block_ads") as RoutingPreset;

/** A rule id as the tour makes them: the time in ms plus a fraction, never one already in use. */
export function tourRuleId(taken: ReadonlySet<string>): string {
  return unusedId(() => String(Date.now() + Math.random()), taken);
}

/** The rule list after "Block Ads now": the rules in hand, then one per missing preset domain. */
export function blockAdsRules(rules: readonly RoutingRule[], preset: RoutingPreset): RoutingRule[] {
  return [...rules, ...missingPresetRules(rules, preset, tourRuleId)];
}

function measure(selector: string): TargetRect | null {
  const element = document.querySelector(selector);
  if (element === null) return null;
  const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
  return { left, top, right, bottom, width, height };
}

/** The first-start tour over the whole window; `onComplete` removes it. */
export function OnboardingTour({ onComplete }: { onComplete: () => void }) {
  const { state, dispatch, toast } = useStore();
  void state.langTick;
  const [stepIndex, setStepIndex] = useState(0);
  const [targetRect, setTargetRect] = useState<TargetRect | null>(null);
  const [adsPreset, setAdsPreset] = useState<RoutingPreset>(builtinAdsPreset);
  const [leaving, setLeaving] = useState(false);
  const pendingStep = useRef<number | null>(null);
  const stepTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const step = tourSteps[stepIndex] ?? "lang";

  useEffect(() => () => clearTimeout(stepTimer.current), []);

  useEffect(() => {
    let current = true;
    void fetchPresetFile().then((presets) => {
      const ads = presets?.find((preset) => preset.id === "block_ads");
      if (current && ads) setAdsPreset(ads);
    });
    return () => {
      current = false;
    };
  }, []);

  const goToStep = useCallback((index: number) => {
    pendingStep.current = index;
    setLeaving(true);
    // A second change during the leave restarts it towards the same step, so two quick
    // Nexts move one step.
    clearTimeout(stepTimer.current);
    stepTimer.current = setTimeout(() => {
      const next = pendingStep.current;
      pendingStep.current = null;
      setLeaving(false);
      if (next !== null) setStepIndex(next);
    }, stepChangeMs);
  }, []);

  const next = () => {
    if (stepIndex < lastStep) goToStep(stepIndex + 1);
  };

  // Hold the page to the step's page while the step is shown, and start it at its top.
  const page = state.page;
  useEffect(() => {
    const wanted = stepPages[step];
    if (wanted !== undefined && page !== wanted) dispatch({ type: "SET_PAGE", page: wanted });
    document.querySelector(".main-content")?.scrollTo?.({ top: 0 });
  }, [step, page, dispatch]);

  useLayoutEffect(() => {
    setTargetRect(null);
    const selector = stepTargets[step];
    if (selector === undefined) return;
    // The step's page arrives with a later render (the effect above asks for it). On a busy
    // machine that render can come after the 300 ms, and a target measured before its page is
    // drawn is never found: the tooltip would stay hidden over a window that takes no input.
    const wanted = stepPages[step];
    if (wanted !== undefined && page !== wanted) return;
    const update = () => setTargetRect(measure(selector));
    const timer = setTimeout(update, measureDelayMs);
    window.addEventListener("resize", update);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", update);
    };
  }, [step, page]);

  const completeTour = async () => {
    try {
      await commandApi.completeOnboarding();
    } catch {
      // The tour closes anyway; a back end that kept false shows it again at the next start.
    }
    dispatch({ type: "SET_ONBOARDING_COMPLETED", completed: true });
    onComplete();
  };

  const chooseLanguage = async (code: string) => {
    setLanguage(code);
    dispatch({ type: "BUMP_LANG" });
    const settings = { ...state.settings, language: code };
    dispatch({ type: "SET_SETTINGS", settings });
    try {
      await commandApi.saveSettings(settings);
    } catch {
      // The language holds for this run either way.
    }
    next();
  };

  const blockAdsNow = async () => {
    const rules = blockAdsRules(state.routingRules, adsPreset);
    const defaultRoute = state.defaultRoute;
    try {
      await commandApi.saveRoutingRules(rules, defaultRoute);
      dispatch({ type: "SET_ROUTING_RULES", rules, defaultRoute });
      toast(translate("routing.saved"), "success");
    } catch (failure) {
      toast(String(failure), "error");
    }
    dispatch({ type: "SET_PAGE", page: "routing" });
    await completeTour();
  };

  const startBrowsing = () => {
    dispatch({ type: "SET_PAGE", page: "home" });
    void completeTour();
  };

  const skip = () => void completeTour();

  const spotlight = stepTargets[step] !== undefined;
  const textKey = stepTexts[step];
  return (
    <div className="onboarding-overlay" role="dialog" aria-modal="true">
      <div className="onboarding-backdrop" style={targetRect ? { clipPath: spotlightPolygon(targetRect) } : undefined} />
      <div key={stepIndex} className={leaving ? "onboarding-step-content leaving" : "onboarding-step-content entering"} data-step={step}>
        {spotlight && textKey !== undefined ? (
          <Tooltip
            text={translate(textKey)}
            activeDot={spotlightSteps.indexOf(step)}
            rect={targetRect}
            onSkip={skip}
            onNext={next}
          />
        ) : (
          <div className="onboarding-card-wrapper">
            <div className="onboarding-card">
              {step === "lang" ? (
                <>
                  <div className="onboarding-card-icon">V</div>
                  <div className="onboarding-card-subtitle">Vorna</div>
                  <h2 className="onboarding-lang-title">Choose language</h2>
                  <div className="onboarding-lang-buttons">
                    <button type="button" className="onboarding-lang-btn" onClick={() => void chooseLanguage("en")}>
                      <span className="onboarding-lang-flag">EN</span>
                      <span>English</span>
                    </button>
                  </div>
                </>
              ) : step === "welcome" ? (
                <>
                  <h2 className="onboarding-card-title">{translate("onboarding.welcome")}</h2>
                  <div className="onboarding-card-actions">
                    <Button variant="primary" size="md" onClick={next}>
                      {translate("onboarding.showMe")}
                    </Button>
                    <Button variant="ghost" size="md" onClick={skip}>
                      {translate("onboarding.skip")}
                    </Button>
                  </div>
                </>
              ) : (
                <>
                  <h2 className="onboarding-card-title">{translate("onboarding.finish")}</h2>
                  <div className="onboarding-card-actions">
                    <Button variant="primary" size="md" onClick={() => void blockAdsNow()}>
                      {translate("onboarding.blockAdsNow")}
                    </Button>
                    <Button variant="secondary" size="md" onClick={startBrowsing}>
                      {translate("onboarding.startBrowsing")}
                    </Button>
                  </div>
                </>
              )}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

interface TooltipProps {
  text: string;
  activeDot: number;
  rect: TargetRect | null;
  onSkip: () => void;
  onNext: () => void;
}

function Tooltip({ text, activeDot, rect, onSkip, onNext }: TooltipProps) {
  // Laid out but hidden until the target has been measured.
  const place = rect ? tooltipPlacement(rect, window.innerWidth, window.innerHeight) : { left: 16, bottom: 16 };
  return (
    <div className="onboarding-tooltip" style={{ ...place, visibility: rect ? "visible" : "hidden" }}>
      <div className="onboarding-tooltip-text">{text}</div>
      <div className="onboarding-tooltip-actions">
        <div className="onboarding-dots">
          {spotlightSteps.map((candidate, index) => (
            <span key={candidate} className={index === activeDot ? "onboarding-dot active" : "onboarding-dot"} />
          ))}
        </div>
        <div className="onboarding-tooltip-buttons">
          <Button variant="ghost" size="sm" onClick={onSkip}>
            {translate("onboarding.skip")}
          </Button>
          <Button variant="primary" size="sm" onClick={onNext}>
            {translate("onboarding.next")}
          </Button>
        </div>
      </div>
    </div>
  );
}
