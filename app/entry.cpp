#include "app/entry.h"

#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/backend.h"
#include "widgets/widgets.h"

namespace vesmira {

int VesmiraEntry(const std::vector<std::string>& files) {
  using widgets::Application;
  using widgets::Exception;
  try {
    Application->Initialize();
    Application->CreateForm(ConverterForm);
    Application->CreateForm(AbouConverterForm);
    if (!files.empty()) {
      // Runs from the event loop, over the shown window.
      Application->GetBackend()->Post([files] {
        if (ConverterForm && Application) Application->Dispatch([&files] { ConverterForm->OpenGivenFiles(files); });
      });
    }
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  } catch (...) {
    // Anything that is not our exception class is reported without a text.
    try {
      throw Exception("");
    } catch (const Exception& e) {
      Application->ShowException(e);
    }
  }
  return 0;
}

}  // namespace vesmira
