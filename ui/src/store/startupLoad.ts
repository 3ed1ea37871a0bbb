import { commandApi } from "../api/commandApi";
import { setLanguage } from "../texts/translate";
import type { Dispatch, ToastKind } from "./state";

export type LoadState = "pending" | "loaded" | "failed";

/**
 * Sends the six start-up requests together, waits until all six have answered, and applies
 * their results only when all six succeeded; otherwise nothing is applied and one
 * "Init failed: " toast names the failure that arrived first.
 */
export async function runStartupLoad(
  dispatch: Dispatch,
  toast: (message: string, type?: ToastKind) => void,
): Promise<LoadState> {
  const failures: unknown[] = [];
  const noted = <T>(request: Promise<T>): Promise<T> =>
    request.catch((failure: unknown) => {
      failures.push(failure);
      throw failure;
    });
  const requests = [
    noted(commandApi.getServers()),
    noted(commandApi.getStatus()),
    noted(commandApi.getSettings()),
    noted(commandApi.getSubscriptions()),
    noted(commandApi.getRoutingRules()),
    noted(commandApi.getOnboardingCompleted()),
  ] as const;
  await Promise.allSettled(requests);
  if (failures.length > 0) {
    toast("Init failed: " + String(failures[0]), "error");
    return "failed";
  }
  // Every request has succeeded by now; this only collects their values.
  const [servers, status, settings, subscriptions, routing, onboardingCompleted] = await Promise.all(requests);
  dispatch({ type: "SET_SERVERS", servers });
  dispatch({ type: "SET_STATUS", status });
  dispatch({ type: "SET_SETTINGS", settings });
  dispatch({ type: "SET_SUBSCRIPTIONS", subs: subscriptions });
  dispatch({ type: "SET_ROUTING_RULES", rules: routing.rules, defaultRoute: routing.default_route });
  dispatch({ type: "SET_ONBOARDING_COMPLETED", completed: onboardingCompleted });
  setLanguage(settings.language);
  return "loaded";
}
