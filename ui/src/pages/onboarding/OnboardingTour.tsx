import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";

/**
 * Placeholder of the first-start tour until it is built: its overlay with the welcome title
 * and a Skip button that ends it.
 */
export function OnboardingTour({ onComplete }: { onComplete: () => void }) {
  void useStore().state.langTick;
  return (
    <div className="onboarding-overlay" role="dialog" aria-modal="true">
      <div className="onboarding-card">
        <h2>{translate("onboarding.welcome")}</h2>
        <button type="button" onClick={onComplete}>
          {translate("onboarding.skip")}
        </button>
      </div>
    </div>
  );
}
