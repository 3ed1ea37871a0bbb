import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ConnectionStatus } from "../api/types";
import { OnboardingTour, pageTable } from "../pages";
import { useStore } from "../store/AppStore";
import { useAutoReconnect } from "../store/autoReconnect";
import { useConnectionLostNotice } from "../store/connectionLost";
import { useSaveFailureNotice } from "../store/saveFailure";
import { useStatusPoll } from "../store/statusPoll";
import { createLookApplier } from "../styles/themes";
import { AppLayout } from "./AppLayout";
import { DeepLinkImportDialog } from "./DeepLinkImportDialog";
import { createDeepLinkHandler, importSubscription, type ImportOffer } from "./deepLinks";
import { ToastStack } from "./ToastStack";
import { useDeepLinks } from "./useDeepLinks";

export const statusPollPeriodMs = 5000;

/** The root: applies the look, runs the global behaviour and shows the page of the store. */
export function AppRoot() {
  const { state, dispatch, toast } = useStore();
  const { theme, style, animation } = state.settings;

  const [applyLook] = useState(createLookApplier);
  useLayoutEffect(() => applyLook(theme, style, animation));

  const onStatus = useCallback((status: ConnectionStatus) => dispatch({ type: "SET_STATUS", status }), [dispatch]);
  useStatusPoll(onStatus, statusPollPeriodMs);
  // Before auto-reconnect: the loss is told before the repair is announced.
  useConnectionLostNotice();
  useAutoReconnect();
  useSaveFailureNotice();

  const [tourOpen, setTourOpen] = useState(false);
  useEffect(() => {
    if (!state.onboardingCompleted) setTourOpen(true);
  }, [state.onboardingCompleted]);
  const closeTour = useCallback(() => setTourOpen(false), []);

  // One handler, and so one set of handled links, for the whole run. Offers wait in arrival
  // order; the first is asked about.
  const [offers, setOffers] = useState<readonly ImportOffer[]>([]);
  const [handleDeepLink] = useState(() =>
    createDeepLinkHandler({ dispatch, toast, offer: (offer) => setOffers((waiting) => [...waiting, offer]) }),
  );
  useDeepLinks(handleDeepLink);
  const shown = offers[0] ?? null;
  // A second click before the dialog has gone must not add the subscription twice.
  const answered = useRef<ImportOffer | null>(null);
  const answerOffer = useCallback(
    (add: boolean) => {
      if (shown === null || answered.current === shown) return;
      answered.current = shown;
      setOffers((waiting) => (waiting[0] === shown ? waiting.slice(1) : waiting));
      if (add) void importSubscription(shown.url, { dispatch, toast });
    },
    [shown, dispatch, toast],
  );

  const Page = pageTable.get(state.page);
  return (
    <AppLayout>
      {Page ? <Page /> : null}
      <ToastStack />
      <DeepLinkImportDialog offer={shown} onAnswer={answerOffer} />
      {tourOpen ? <OnboardingTour onComplete={closeTour} /> : null}
    </AppLayout>
  );
}
