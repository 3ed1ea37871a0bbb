import { commandApi } from "../api/commandApi";
import { setLanguage } from "../texts/translate";
import type { Dispatch, ToastKind } from "./state";

export type LoadState = "pending" | "loaded" | "failed";

/**
 * Sends the six start-up requests together and applies their results only when all six
 * succeeded; otherwise nothing is applied and one "Init failed: " toast names the first failure.
 */
export async function runStartupLoad(
  dispatch: Dispatch,
  toast: (message: string, type?: ToastKind) => void,
): Promise<LoadState> {
  let results;
  try {
    results = await Promise.all([
      commandApi.getServers(),
      commandApi.getStatus(),
      commandApi.getSettings(),
      commandApi.getSubscriptions(),
      commandApi.getRoutingRules(),
      commandApi.getOnboardingCompleted(),
    ]);
  } catch (failure) {
    toast("Init failed: " + String(failure), "error");
    return "failed";
  }
  const [servers, status, settings, subscriptions, routing, onboardingCompleted] = results;
  dispatch({ type: "SET_SERVERS", servers });
  dispatch({ type: "SET_STATUS", status });
  dispatch({ type: "SET_SETTINGS", settings });
  dispatch({ type: "SET_SUBSCRIPTIONS", subs: subscriptions });
  dispatch({ type: "SET_ROUTING_RULES", rules: routing.rules, defaultRoute: routing.default_route });
  dispatch({ type: "SET_ONBOARDING_COMPLETED", completed: onboardingCompleted });
  setLanguage(settings.language);
  return "loaded";
}
