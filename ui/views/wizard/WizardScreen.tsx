import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { Footer } from "../frame/Footer";
import { HeaderRow } from "../frame/Header";
import { DestinationStep } from "./DestinationStep";
import { FinishStep } from "./FinishStep";
import { InstallationStep } from "./InstallationStep";
import { Stepper } from "./Stepper";
import { TermsStep } from "./TermsStep";

const STEP_VIEWS = {
  terms: TermsStep,
  destination: DestinationStep,
  installation: InstallationStep,
  finish: FinishStep,
} as const;

export function WizardScreen() {
  const { t } = useI18n();
  const { wizard, capabilities, requestBackToHome } = useInstaller();
  const StepView = wizard ? STEP_VIEWS[wizard.step] : null;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12, flex: "1 1 auto", minHeight: 0 }}>
      <HeaderRow />
      <button type="button" className="link" style={{ alignSelf: "flex-start" }} onClick={requestBackToHome}>
        ‹ {t("wizard.backToHome")}
      </button>
      <div className="wizard-body">
        {wizard && <Stepper capabilities={capabilities} step={wizard.step} />}
        <div className="wizard-content">{StepView && <StepView />}</div>
      </div>
      <Footer />
    </div>
  );
}
